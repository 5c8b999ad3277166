"""The two clients under test, behind one face: upsert(items) and query(values).

The peer is what a user writes by hand with grpcio and protobuf: one channel and one callable
per method made up front, a request message built from the items at every call. grpcio and
protobuf are imported by the peer only, so that the larkspan process holds just larkspan.
"""
import workload

API_KEY = "bench-api-key"


class LarkspanClient:
    def __init__(self, region, project, index):
        import larkspan
        self.client = larkspan.Client(api_key=API_KEY, region=region, project_id=project)
        self.index = self.client.Index(index)

    def upsert(self, items):
        return self.index.upsert(items, namespace=workload.NAMESPACE).upserted_count

    def query(self, values):
        return self.index.query(workload.TOP_K, values=values, namespace=workload.NAMESPACE,
                                include_metadata=True)

    @staticmethod
    def read(match):
        return match.id, match.score, match.metadata


class PeerClient:
    def __init__(self, host):
        import grpc
        from messages import pb
        self.pb = pb
        self.channel = grpc.secure_channel(f"{host}:443", grpc.ssl_channel_credentials())
        self.upsert_call = self.channel.unary_unary(
            "/VectorService/Upsert", request_serializer=pb.UpsertRequest.SerializeToString,
            response_deserializer=pb.UpsertResponse.FromString)
        self.query_call = self.channel.unary_unary(
            "/VectorService/Query", request_serializer=pb.QueryRequest.SerializeToString,
            response_deserializer=pb.QueryResponse.FromString)
        self.metadata = (("api-key", API_KEY),)

    def upsert(self, items):
        return self.upsert_call(upsert_request(items), metadata=self.metadata).upserted_count

    def query(self, values):
        request = self.pb.QueryRequest(namespace=workload.NAMESPACE, top_k=workload.TOP_K,
                                       include_metadata=True, vector=values)
        return list(self.query_call(request, metadata=self.metadata).matches)

    @staticmethod
    def read(match):
        return match.id, match.score, dict(match.metadata)


def upsert_request(items):
    from messages import pb
    request = pb.UpsertRequest(namespace=workload.NAMESPACE)
    for vector_id, values, metadata in items:
        request.vectors.add(id=vector_id, values=values).metadata.update(metadata)
    return request
