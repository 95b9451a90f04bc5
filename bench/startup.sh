#!/usr/bin/env bash
# Times a real cold start of the program to its first drawn frame, and the resident
# memory at that moment, over several runs.
#
#   bench/startup.sh [build dir] [runs] [shop size in MB]
#
# With a shop size the program starts on a shop of about that size (made once and kept
# under /tmp), so that start-up can be seen not to grow with the shop; the time the
# whole-file damage check takes beside the start is printed too.
set -euo pipefail
build="${1:-build/release}"
runs="${2:-10}"
shop_mb="${3:-}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"

if [ -n "$shop_mb" ]; then
  home="/tmp/vq-bench-shop-${shop_mb}mb"
  db="$home/com.tillharbour.desktop/tillharbour"
  export XDG_DATA_HOME="$home"
  if [ ! -f "$home/.complete" ]; then
    rm -rf "$home"
    mkdir -p "$home"
    # The program creates the file at today's schema; the sales are added outside it.
    "$build/host/vendorquill" --startup-report >/dev/null 2>&1
    python3 - "$db" "$shop_mb" <<'PY'
import json, sqlite3, sys, uuid, os
path, target = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
db = sqlite3.connect(path)
n = 0
def size():
    wal = path + "-wal"
    return os.path.getsize(path) + (os.path.getsize(wal) if os.path.exists(wal) else 0)
while size() < target:
    rows, items = [], []
    for _ in range(2000):
        sid = str(uuid.uuid4())
        when = "2026-%02d-%02dT%02d:%02d:00.000Z" % (1 + n % 12, 1 + n % 28, n % 24, n % 60)
        sale = {"id": sid, "businessId": "b1", "cashierId": "c1", "createdAt": when, "total": "123.45",
                "paymentMethod": "cash", "taxes": [], "taxBase": "0", "taxTotal": "0",
                "note": "Sold at the counter " * 20}
        rows.append((sid, "b1", "c1", when, json.dumps(sale)))
        for k in range(3):
            iid = str(uuid.uuid4())
            items.append((iid, sid, "p%d" % (n % 500), json.dumps({"id": iid, "saleId": sid, "productId": "p%d" % (n % 500),
                          "quantity": "2", "unitPrice": "12.50", "name": "Peak Milk 160g"})))
        n += 1
    db.executemany('INSERT INTO "sales" ("id", "businessId", "cashierId", "createdAt", "doc") VALUES (?, ?, ?, ?, ?)', rows)
    db.executemany('INSERT INTO "saleItems" ("id", "saleId", "productId", "doc") VALUES (?, ?, ?, ?)', items)
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
print("made a shop of %d sales, %.0f MB" % (n, os.path.getsize(path) / 1048576), file=sys.stderr)
PY
    touch "$home/.complete"
  fi
  python3 - "$db" <<'PY'
import sqlite3, sys, time, os
start = time.monotonic()
answer = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True).execute("PRAGMA quick_check").fetchone()[0]
print("shop of %.0f MB: whole-file check %.0f ms (%s), now run beside the start" %
      (os.path.getsize(sys.argv[1]) / 1048576, (time.monotonic() - start) * 1000, answer))
PY
fi

for _ in $(seq "$runs"); do
  "$build/host/vendorquill" --startup-report 2>/dev/null
done | awk '{ ms += $4; kb += $8; n++; if ($4 > worst) worst = $4 }
  END { printf "runs %d: first frame %.0f ms on average (worst %d ms), resident memory %.1f MB\n", n, ms / n, worst, kb / n / 1024 }'
