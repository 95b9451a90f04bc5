#!/usr/bin/env python3
"""Writes the table of decimal cases that test_money checks vq::Decimal against.

Python's decimal module, set to 20 significant digits and ROUND_HALF_UP, is an independent
implementation of the arithmetic our Decimal must reproduce digit for digit. The table mixes
money-sized values, long coefficients, far-apart magnitudes, both signs, zeros and results
that land exactly on a tie (or just beside one) at the 21st digit.

Usage: scripts/gen_decimal_cases.py [output]   (default: tests/money/data/decimal_cases.tsv)

Each row is: operation, a, b, expected. Operations: add, sub, mul, div (20 digits, half-up;
"DivisionByZero" when b is 0), cmp (-1, 0 or 1), q2 (rounded half-up to 2 decimals), d2
(rounded toward zero to 2 decimals). Values are plain decimal strings; a zero result is
written without a sign because our Decimal has no negative zero.
"""

import decimal
import os
import random
import sys
from decimal import Decimal

SEED = 20260101
CASES_PER_OPERATION = 2750
ROUNDING_CASES = 600
COMPARE_CASES = 600
MAX_DIGITS = 38  # the most significant digits a vq::Decimal holds

ARITH = decimal.Context(prec=20, rounding=decimal.ROUND_HALF_UP,
                        traps=[decimal.DivisionByZero, decimal.Overflow, decimal.InvalidOperation])
# Rounding to cents is not limited to 20 digits.
WIDE = decimal.Context(prec=100, rounding=decimal.ROUND_HALF_UP)

rng = random.Random(SEED)


def plain(d: Decimal) -> str:
    if d.is_zero():
        d = d.copy_abs()
    return format(d, "f")


def make(coefficient: int, exponent: int, negative: bool) -> str:
    """A plain string for coefficient x 10^exponent, as it would be typed or stored."""
    text = plain(Decimal((1 if negative else 0, tuple(int(c) for c in str(coefficient)), exponent)))
    return text


def fits(text: str) -> bool:
    digits = text.lstrip("-").replace(".", "").lstrip("0")
    return len(digits) <= MAX_DIGITS


def random_coefficient(length: int) -> int:
    if length == 1:
        return rng.randint(1, 9)
    return rng.randint(10 ** (length - 1), 10 ** length - 1)


def random_operand() -> str:
    while True:
        kind = rng.random()
        if kind < 0.05:
            coefficient, exponent = 0, rng.choice([0, -1, -2, -5, 2])
        elif kind < 0.35:
            # money: up to ten digits, two decimals
            coefficient, exponent = random_coefficient(rng.randint(1, 10)), -2
        elif kind < 0.55:
            # quantities and rates
            coefficient, exponent = random_coefficient(rng.randint(1, 6)), rng.randint(-4, 0)
        elif kind < 0.85:
            # full-precision intermediates
            coefficient, exponent = random_coefficient(rng.randint(11, 20)), rng.randint(-30, 20)
        else:
            # longer than the precision: only the result is rounded, never the operand
            coefficient, exponent = random_coefficient(rng.randint(21, MAX_DIGITS)), rng.randint(-45, 5)
        if rng.random() < 0.1 and coefficient:
            coefficient *= 10 ** rng.randint(1, 6)  # trailing zeros that carry a scale
        text = make(coefficient, exponent, rng.random() < 0.4)
        if fits(text):
            return text


def tie_operands(op: str):
    """Operands whose exact result sits on (or next to) the half-way point of the 21st digit."""
    negative_a = rng.random() < 0.5
    negative_b = rng.random() < 0.5
    exponent = rng.randint(-25, 10)
    nudge = rng.choice([0, 0, 0, 1, -1])
    if op in ("add", "sub"):
        a = random_coefficient(20)
        if rng.random() < 0.15:
            a = 10 ** 20 - 1  # carries into a 21st digit
        b = 5 * 10 ** 10 + nudge if nudge else 5
        b_exp = exponent - (11 if nudge else 1)
        return make(a, exponent, negative_a), make(b, b_exp, negative_b)
    if op == "mul":
        # An odd 20-digit coefficient times 5 ends in 5 at the 21st digit.
        a = random_coefficient(20) | 1
        a = max(a, 2 * 10 ** 19 + 1)
        b = rng.choice([5, 15, 25, 35, 75])
        if nudge:
            a += nudge * 2
        return make(a, exponent, negative_a), make(b, rng.randint(-3, 1), negative_b)
    # div: an odd 21-digit dividend over 2, or 20-digit over 8, lands on or near .5
    if rng.random() < 0.6:
        a = random_coefficient(21) | 1
        b = 2
    else:
        a = random_coefficient(20)
        a -= a % 8
        a += 4 + nudge
        b = 8
    return make(a, exponent, negative_a), make(b, rng.randint(-2, 2), negative_b)


def apply(op: str, a: str, b: str) -> str:
    x = Decimal(a)
    y = Decimal(b) if b != "-" else None
    if op == "add":
        return plain(ARITH.add(x, y))
    if op == "sub":
        return plain(ARITH.subtract(x, y))
    if op == "mul":
        return plain(ARITH.multiply(x, y))
    if op == "div":
        if y.is_zero():
            return "DivisionByZero"
        return plain(ARITH.divide(x, y))
    if op == "cmp":
        return str(int(x.compare(y)))
    if op == "q2":
        return plain(x.quantize(Decimal("0.01"), rounding=decimal.ROUND_HALF_UP, context=WIDE))
    if op == "d2":
        return plain(x.quantize(Decimal("0.01"), rounding=decimal.ROUND_DOWN, context=WIDE))
    raise ValueError(op)


# Hand-picked pairs for paths random operands rarely reach: rounding that carries into a new
# digit on long operands, exact quotients of long divisors, operands at the 38-digit limit.
EDGE_CASES = [
    ("mul", "9999999999999999999975", "1.0000000000000000000000001"),
    ("mul", "-9999999999999999999950", "1.0000000000000000000000000001"),
    ("mul", "99999999999999999999999999999999999999", "99999999999999999999999999999999999999"),
    ("mul", "0.00000000000000000000000000000000000001", "0.00000000000000000000000000000000000001"),
    ("add", "99999999999999999999999999999999999999", "1"),
    ("add", "99999999999999999999500000000000000000", "0.1"),
    ("sub", "-99999999999999999999500000000000000000", "0.000000000000000000000000000000000001"),
    ("sub", "1", "0.00000000000000000000000000000000000001"),
    ("sub", "100000000000000000000000000000000000000", "0.5"),
    ("div", "246913578024691357802469135780", "123456789012345678901234567890"),
    ("div", "-24691357802469135780246913578000", "12345678901234567890123456789"),
    ("div", "1", "12345678901234567890123456789012345678"),
    ("div", "99999999999999999999999999999999999999", "0.00000000000000000000000000000000000001"),
    ("div", "1.000", "8.0000000000000000000000"),
    ("div", "0", "-12345678901234567890123"),
    ("div", "0.000", "0.5"),
    ("div", "99999999999999999999.5", "1"),
    ("div", "199999999999999999999", "2.0000000000000000000000000"),
]


def rows():
    yield from EDGE_CASES
    for op in ("add", "sub", "mul", "div"):
        for i in range(CASES_PER_OPERATION):
            if i % 5 == 0:
                a, b = tie_operands(op)
            else:
                a, b = random_operand(), random_operand()
            if op == "div" and i % 97 == 0:
                b = rng.choice(["0", "0.00", "-0"])
            yield op, a, b
    for i in range(ROUNDING_CASES):
        # values up to 10^30, many with a 5 just past the cents
        coefficient = random_coefficient(rng.randint(1, 32))
        exponent = rng.randint(-8, -2)
        if i % 3 == 0:
            coefficient = coefficient * 10 + 5
            exponent = -3
        a = make(coefficient, exponent, rng.random() < 0.5)
        if len(a.lstrip("-").split(".")[0]) > 30:
            continue
        yield "q2", a, "-"
        yield "d2", a, "-"
    for i in range(COMPARE_CASES):
        a = random_operand()
        if i % 3 == 0:
            # the same value written with another number of decimals, or just beside it
            d = Decimal(a)
            b = plain(d.quantize(Decimal(1).scaleb(d.as_tuple().exponent - 2), context=WIDE))
            if i % 2:
                # one unit more in the last decimal written
                e = Decimal(b)
                b = plain(WIDE.add(e, Decimal(1).scaleb(e.as_tuple().exponent)))
        else:
            b = random_operand()
        if fits(b):
            yield "cmp", a, b


def main() -> None:
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "money", "data", "decimal_cases.tsv")
    count = 0
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("# Made by scripts/gen_decimal_cases.py (seed %d): Python decimal, precision 20, ROUND_HALF_UP.\n" % SEED)
        f.write("# operation\ta\tb\texpected\n")
        for op, a, b in rows():
            f.write("%s\t%s\t%s\t%s\n" % (op, a, b, apply(op, a, b)))
            count += 1
    print("wrote %d cases to %s" % (count, out))


if __name__ == "__main__":
    main()
