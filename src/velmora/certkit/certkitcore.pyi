from typing import Any, Union

from velmora.certkit.faultcode import ErrCode as ErrCode


test_mode: bool = False

class CertKitCore:
    """Signing, certificate parsing and key generation."""

    @staticmethod
    def sign_pkcs1(pfx_file: str, pfx_password: str, hash_algorithm: str, plaintext: str) -> str: ...

    @staticmethod
    def sign_pkcs7(pfx_file: str, pfx_password: str, hash_algorithm: str, plaintext: str, detached: bool = False) -> str: ...

    @staticmethod
    def parse_cert(pfx_file: Union[str, None] = None, pfx_password: Union[str, None] = None, base64_cert: Union[str, None] = None) -> dict[Any, Any]: ...

    @staticmethod
    def generate_key_pair(key_length: Union[int, None] = None) -> str: ...

    @staticmethod
    def generate_csr(key_length: Union[int, None] = None, hash_algorithm: Union[str, None] = None, subject: Union[dict[Any, Any], None] = None) -> str: ...

    @staticmethod
    def get_faultcode() -> int: ...
