#!/usr/bin/python3
"""Writes the benchmark tree into the folder given: about 20,000 small text files in 200
folders, some hundred medium files (most of them text), a few large incompressible files
and one large compressible file, a few hundred MB in all; ".complete" at the end marks it
whole. The same seed gives the same text files every time.

    bench/make_tree.py TREE
"""
import os, random, sys
root = sys.argv[1]
rng = random.Random(20240229)
words = ("архив файл данные отчёт сохранить папка документ строка report file data "
         "the of and to in is that for it with as was on be at by this have from").split()
pool = " ".join(rng.choice(words) + ("\r\n" if rng.random() < 0.1 else "")
                for _ in range(700000)).encode("utf-8")

def text(size):
    out = bytearray()
    while len(out) < size:
        start = rng.randrange(0, len(pool) - 65536)
        out += pool[start:start + min(65536, size - len(out))]
    return bytes(out)

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

for i in range(20000):  # small text files in 200 folders
    write(f"{root}/small/{i // 100:03d}/note{i:05d}.txt", text(rng.randint(300, 6000)))
for i in range(300):    # medium files, most of them text
    size = rng.randint(64 * 1024, 512 * 1024)
    data = text(size) if i % 4 else os.urandom(size)
    write(f"{root}/medium/{i % 10}/doc{i:03d}.{'bin' if i % 4 == 0 else 'txt'}", data)
os.makedirs(f"{root}/large", exist_ok=True)
for i in range(3):      # large incompressible files
    with open(f"{root}/large/photo{i}.jpg", "wb") as f:
        for _ in range(40):
            f.write(os.urandom(1 << 20))
with open(f"{root}/large/log.txt", "wb") as f:  # one large compressible file
    for _ in range(120):
        f.write(text(1 << 20))
open(f"{root}/.complete", "w").close()
