"""Certificate toolkit: signing with the user's PKCS#12 certificate."""

from velmora.certkit.certkit import CertKit  # noqa: F401
