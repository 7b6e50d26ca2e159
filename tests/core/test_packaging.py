"""What the installed distribution promises: its version, and a namespace that others can share."""

import importlib.metadata

import trel
import trel.interface


def test_version_is_the_distributions():
    # The installed name: Python 3.9 does not normalise "trel.interface" to it.
    assert trel.interface.__version__ == importlib.metadata.version("trel_interface")


def test_trel_is_a_namespace_package():
    # No trel/__init__.py: other distributions can add trel.* packages.
    # The path's class is private and was renamed in 3.15, so what is checked
    # is what makes it a namespace: no file, and a path that is not a list
    # but is recomputed from sys.path.
    assert getattr(trel, "__file__", None) is None
    assert trel.__spec__ is not None and trel.__spec__.origin in (None, "namespace")
    assert not isinstance(trel.__path__, list)
    assert any(str(entry).endswith("trel") for entry in trel.__path__)
