from velmora.certkit.certkit import CertKit as CertKit
from velmora.certkit.flag import Flag as Flag


class Sign:
    """Signs texts for a sign id with the user's certificate."""

    class SignResponse:
        """The outcome of one signing."""

        isok: bool = False

        errorcode: str = ''

        errormsg: str = ''

        sign_data: str = ''

    def get_sign_error_msg(self, code: int) -> str: ...

    def sign(self, id: str, ori_data: str, cert: str, pincode: str) -> SignResponse: ...
