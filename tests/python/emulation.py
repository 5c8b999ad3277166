"""The local emulation of the service, as scripts/run_example.sh runs a program against it.

A controller fake of one region that knows the harness's API key, and a data plane
(fakes/data_plane_fake.py) that serves every index created through that controller, whatever
its name and dimension, under its production host name, until the index is deleted.
"""
import harness


class LocalEmulation:
    def __init__(self, sandbox, region=harness.DEFAULT_REGION):
        self.region = region
        suffix = f"svc.{region}.{sandbox.domain}"
        self.data_plane = harness.start_fake(
            sandbox, f"data-plane-{region}",
            ["{python}", "{fakes}/data_plane_fake.py", "--address", "{address}",
             "--control-port", "{port}", "--cert", "{cert}", "--key", "{key}",
             "--host-suffix", suffix, "--api-key", harness.API_KEY],
            port=harness.CONTROL_PORT, cert_names=[f"*.{suffix}"])
        try:
            self.controller = harness.ControllerFake(
                sandbox, region, data_plane=f"{self.data_plane.address}:{harness.CONTROL_PORT}")
            self.controller.configure(api_key=harness.API_KEY)
        except BaseException:
            self.data_plane.stop()
            raise

    def environment(self):
        """What a program needs to find the emulation: LARKSPAN_API_KEY and LARKSPAN_REGION."""
        return {"LARKSPAN_API_KEY": harness.API_KEY, "LARKSPAN_REGION": self.region}

    def stop(self):
        self.controller.stop()
        self.data_plane.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.stop()
