"""The quickstart example, run as a user runs it, against the local emulation of the service."""
import os
import subprocess
import sys
from pathlib import Path

import harness

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"


def test_quickstart_walks_the_whole_road(controller, index_service_fake):
    data_plane = index_service_fake("quickstart", dimension=4)
    environment = dict(os.environ, LARKSPAN_API_KEY=harness.API_KEY,
                       LARKSPAN_REGION=harness.DEFAULT_REGION)
    # Under the sanitizer, the exit-time leak scan cannot stop the runtime threads that live
    # until the process ends (it aborts); the parent test process keeps the scan.
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    result = subprocess.run([sys.executable, str(EXAMPLE)], env=environment, capture_output=True,
                            text=True, timeout=110)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    lines = out.splitlines()

    assert lines[:4] == ["Client:", f"  API key: ****************-{harness.API_KEY.split('-')[-1]}",
                         f"  region: {harness.DEFAULT_REGION}",
                         f"  project_id: {harness.PROJECT}"]
    assert "Waiting for index to be ready..." in lines
    assert 'Index: "quickstart"' in lines
    assert "indexes: ['quickstart']" in lines
    assert out.count("UpsertResponse:\n  upserted_count: ") == 2
    assert "  upserted_count: 3" in lines and "  upserted_count: 1" in lines
    # The nearest neighbour of (1, 0, 0, 0) comes first, with its metadata.
    first_match = lines.index("QueryResult:")
    assert lines[first_match + 1] == "  id: film-1"
    assert "{'genre': 'comedy', 'year': 2005.0}" in lines
    assert "      vector_count: 4" in lines
    assert "  name: quickstart-snapshot" in lines
    assert "collections: ['quickstart-snapshot']" in lines
    assert lines[-2:] == ["Verifying delete...", "indexes: []"]

    # What reached the services: the upserts carried the key, and everything was cleaned up.
    upserts = data_plane.requests("Upsert")
    assert len(upserts) == 2
    assert all(("api-key", harness.API_KEY) in [tuple(p) for p in r["metadata"]] for r in upserts)
    assert controller.state()["indexes"] == {} and controller.state()["collections"] == {}
