"""Log in, list the accounts and the domestic products, and log out: a script
whose types a checker reads from the package's stubs.

    python examples/typed_example.py https://api.example.com USERID PASSWORD user.pfx PFX_PASSWORD

`mypy --strict --untyped-calls-exclude=velmora examples/typed_example.py` passes.
Operations the package presents without annotations (`login`, `get_accounts`,
...) return values the checker takes as `Any`: the script names their types
where it keeps them.
"""
import sys

from velmora.product.homeproduct import HomeProduct
from velmora.velmora import LoginResponse, Velmora


def report(error: str) -> None:
    print("error:", error, file=sys.stderr)


def describe(product: HomeProduct) -> str:
    return f"{product.kind_id} {product.name} (contract size {product.contract_size})"


def main(argv: list[str]) -> int:
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    url, userid, password, pfx_path, pfx_password = argv[1:6]
    velmora = Velmora()
    velmora.on_error = report
    response: LoginResponse = velmora.login(url, userid, password, pfx_path, pfx_password)
    if not response.ok:
        print("login failed:", response.error)
        return 1
    try:
        accounts: list[str] = velmora.get_accounts()
        print("accounts:", ", ".join(accounts))
        products: dict[str, HomeProduct] = velmora.get_domestic_products()
        for product in list(products.values())[:3]:
            print(describe(product))
    finally:
        velmora.logout()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
