"""Log in, look at the catalogues and the accounts, and log out.

    python examples/quickstart.py https://api.example.com USERID PASSWORD user.pfx PFX_PASSWORD
"""
import sys

from velmora.velmora import Velmora


def main(url, userid, password, ca_path, ca_password):
    velmora = Velmora()
    velmora.on_error = lambda text: print("error:", text)
    response = velmora.login(url, userid, password, ca_path, ca_password)
    if not response.ok:
        print("login refused:", response.error)
        return 1
    if response.error:
        print("notice:", response.error)  # a newer package version is available
    try:
        print("accounts:", velmora.get_accounts())
        products = velmora.get_domestic_products()
        print(len(products), "domestic products, for example", next(iter(products.values()), None))
        contracts = velmora.get_domestic_contracts("TXF", "F")
        print("TXF futures:", [c.prod_id for c in contracts.data] if contracts.ok else contracts.error)
        foreign = velmora.get_foreign_products()
        print(len(foreign) if foreign is not None else "no", "foreign products")
    finally:
        velmora.logout()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
