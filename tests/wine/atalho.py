#!/usr/bin/env python3
"""Prints the working folder a Windows shortcut (.lnk) starts its program in, empty if it
names none. Reads the shell link format's string section: only what the test needs."""
import struct
import sys

TEM_IDLIST, TEM_LINKINFO, TEM_NOME, TEM_RELATIVO, TEM_PASTA, UNICODE = 1, 2, 4, 8, 0x10, 0x80


def pasta_de_trabalho(dados: bytes) -> str:
    if len(dados) < 0x4C or struct.unpack_from("<I", dados, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", dados, 0x14)[0]
    pos = 0x4C
    if flags & TEM_IDLIST:
        pos += 2 + struct.unpack_from("<H", dados, pos)[0]
    if flags & TEM_LINKINFO:
        pos += struct.unpack_from("<I", dados, pos)[0]
    largura = 2 if flags & UNICODE else 1
    for bit in (TEM_NOME, TEM_RELATIVO, TEM_PASTA):
        if not flags & bit:
            continue
        n = struct.unpack_from("<H", dados, pos)[0]
        texto = dados[pos + 2:pos + 2 + n * largura]
        pos += 2 + n * largura
        if bit == TEM_PASTA:
            return texto.decode("utf-16-le" if largura == 2 else "cp1252").rstrip("\0")
    return ""


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(pasta_de_trabalho(f.read()))
