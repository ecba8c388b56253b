"""Certificate toolkit: signing with the user's PKCS#12 certificate."""

from importlib.util import find_spec as _find_spec

# The toolkit front is importable from the package once it is built.
if _find_spec("velmora.certkit.certkit") is not None:
    from velmora.certkit.certkit import CertKit  # noqa: F401
