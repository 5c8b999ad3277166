"""Shared set-up of the Python tests: a hard time limit for every test.

A blocking call keeps the interpreter lock, so a hang inside one cannot be interrupted from
Python; the limit is enforced from C by faulthandler, which ends the process with a traceback.
"""
import faulthandler
import os

import pytest

TEST_TIME_LIMIT = float(os.environ.get("LARKSPAN_TEST_TIME_LIMIT", "120"))


@pytest.fixture(autouse=True)
def hard_time_limit():
    faulthandler.dump_traceback_later(TEST_TIME_LIMIT, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()
