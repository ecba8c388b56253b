"""One order's day as its user and the server make it, driven through either
order book: the shared driver of the single scenarios."""
import itertools


class Day:
    """One order of `qty` lots as its user and the server make it: requests
    go through order_send, answers name the request they answer. Every reply
    and fill must reach the user with the order's one record."""

    def __init__(self, v, qty=5, **terms):
        self.v, self.wire, self.qty = v, v.wire(), qty
        self.seq = v.send(self.wire, qty=qty, price=100, **terms)[0]
        self.requests = {}
        self.handed = []
        self.serials = (str(n) for n in itertools.count(1))
        self.execids = (f"F{n}" for n in itertools.count(1))

    @property
    def order(self):
        return self.wire._ordernoData.get("A1") or self.wire._SeqData[self.seq]

    def reached(self, record):
        """What on_reply and on_match hand over: always the order's one live record."""
        assert record is self.order and all(r is record for r in self.handed)
        self.handed.append(record)
        return record

    def ack(self, leaves=None, seq=None, **values):
        return self.reached(self.v.reply(self.wire, self.seq if seq is None else seq, "0", "A1", qty=self.qty,
                                         leaves=self.qty if leaves is None else leaves, price="100",
                                         serial=next(self.serials), **values))

    def fill(self, qty, leaves, cum, seq=None):
        exectype = "1" if leaves else "2"
        order, _ = self.v.fill(self.wire, self.seq if seq is None else seq, "A1", next(self.execids), qty,
                               leaves, cum, exectype=exectype)
        return self.reached(order)

    def request(self, exectype, **terms):
        self.requests[exectype] = self.v.send(self.wire, exectype=exectype, orderno="A1", **terms)[0]

    def answer(self, exectype, reply_type=None, seq=None, **values):
        """The answer to the user's request `exectype` (of `reply_type`, "8" for a refusal), or
        under `seq` to one made elsewhere."""
        seq = self.requests[exectype] if seq is None else seq
        values.setdefault("serial", next(self.serials))
        values.setdefault("qty", self.qty)
        values.setdefault("price", "100")  # the terms the order works at
        return self.reached(self.v.reply(self.wire, seq, reply_type or exectype, "A1", **values))

    def refuse(self, exectype, cum=0):
        return self.answer(exectype, "8", statuscode="E8", orderstatus="不可刪單", cum=cum)

    def state(self):
        o = self.order
        return o.orderstatus, (o.matchqty, o.nomatchqty, o.delqty)

    def shows(self, status):
        assert self.order.orderstatus == status, self.state()

    def holds(self, quantities):
        assert self.state()[1] == quantities, self.state()


def both(status):
    return {"home": status, "far": status}
