from dataclasses import Field
from typing import Any, ClassVar, Dict, Optional


class HttpResponse:
    """Outcome of a WebLink operation: ok, statuscode, errormessage, data."""

    ok: bool

    statuscode: int | str

    errormessage: str

    data: object

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, statuscode: int | str, errormessage: str, data: object) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

SystemCodeMapping: list[Any] = ...

def map_return_code_to_contents(return_code: str) -> str:
    """
    The message of an account-service return code, or "錯誤代碼" followed by the code.
    """

class WebLink:
    """HTTP client of one web service; its four attributes are its state."""

    max_body_size: int = 67108864

    def __init__(self, url: str, path: str, systemcode: str = 'API', timeout: float = 30) -> None: ...

    def change_url(self, url: str) -> None: ...

    def connect_test(self) -> HttpResponse: ...

    def query(self, fucntion: str, request: Dict[str, Any]) -> HttpResponse: ...

    def post(self, route: str, data: Any) -> HttpResponse: ...

    def get(self, route: str, params: Optional[Dict[str, Any]] = None, token: str = '') -> HttpResponse: ...
