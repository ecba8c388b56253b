from typing import Any, Optional

from velmora.certkit.certkitcore import CertKitCore as CertKitCore


class CertKit:
    """The certificate toolkit: signing, parsing and key generation."""

    @staticmethod
    def sign_pkcs1(pfx_file: str, pfx_password: str, hash_algorithm: str, plaintext: str) -> str: ...

    @staticmethod
    def sign_pkcs7(pfx_file: str, pfx_password: str, hash_algorithm: str, plaintext: str, detached: bool = False) -> str: ...

    @staticmethod
    def parse_cert(pfx_file: Optional[str] = None, pfx_password: Optional[str] = None, base64_cert: Optional[str] = None) -> dict[Any, Any]: ...

    @staticmethod
    def generate_key_pair(key_length: Optional[int] = None) -> str: ...

    @staticmethod
    def generate_csr(key_length: Optional[int] = None, hash_algorithm: Optional[str] = None, subject: Optional[dict[Any, Any]] = None) -> str: ...

    @staticmethod
    def get_faultcode() -> int: ...
