# Compares the /JT trees of two ticket files as qpdf --json shows them,
# references resolved. Normalisations: a stream is compared by its decoded
# data alone (the ticket keeps a stream's data, not its dictionary), a real is
# compared as a number, and a document's file gains /KVR_OriginalFileName
# and /KVR_XTRM (the model completes them on read). Prints the first difference and exits 1.
import json, re, subprocess, sys

def objects(path):
    out = subprocess.run(["qpdf", "--json", "--json-key=qpdf", "--json-stream-data=inline", path], check=True, capture_output=True).stdout
    return json.loads(out)["qpdf"][1]

def resolve(objs, value, seen=()):
    if isinstance(value, str) and re.fullmatch(r"\d+ \d+ R", value):
        if value in seen:
            return "<cycle>"
        entry = objs["obj:" + value]
        if "stream" in entry:
            return {"<stream>": entry["stream"].get("data")}
        return resolve(objs, entry["value"], seen + (value,))
    if isinstance(value, dict):
        return {k: resolve(objs, v, seen) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve(objs, v, seen) for v in value]
    if isinstance(value, (int, float)):
        return round(float(value), 5)
    return value

def ticket(path):
    objs = objects(path)
    trailer = objs["trailer"]["value"]
    root = resolve(objs, trailer["/Root"])
    return resolve(objs, root["/JT"]), len(resolve(objs, root["/Pages"]).get("/Kids", []))

def diff(a, b, where="/JT"):
    if type(a) != type(b):
        return f"{where}: {a!r} != {b!r}"
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k in ("/KVR_OriginalFileName", "/KVR_XTRM") and k not in a:
                continue
            if k not in a or k not in b:
                return f"{where}{k}: only in {'second' if k not in a else 'first'}"
            d = diff(a[k], b[k], where + k)
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{where}: {len(a)} elements != {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = diff(x, y, f"{where}[{i}]")
            if d:
                return d
        return None
    return None if a == b else f"{where}: {a!r} != {b!r}"

first, pages_first = ticket(sys.argv[1])
second, pages_second = ticket(sys.argv[2])
d = diff(first, second)
if d:
    print(d)
    sys.exit(1)
print(f"pages {pages_first} {pages_second}")
