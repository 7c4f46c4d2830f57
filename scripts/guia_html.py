#!/usr/bin/python3
"""The station's guide as one HTML page, for the packages (CMakeLists.txt runs it at build time).

    guia_html.py GUIDE.md PAGE.html

Windows has no viewer for Markdown; a browser opens this page by itself. Its pictures, the
guide's PNGs beside it, are put inside the page (data: addresses), so the page is one file that
the installer's shortcut opens and that can be copied or mailed whole. A picture the guide names
that is not there fails the build: the page would show a hole.
"""
import base64
import html
import os
import re
import sys

import markdown
from markdown.extensions.toc import TocExtension, slugify_unicode

ESTILO = """
body { font-family: "Segoe UI", Inter, Arial, sans-serif; line-height: 1.5; color: #1E293B;
       max-width: 46em; margin: 2em auto; padding: 0 1em; }
h1, h2, h3 { color: #0F172A; line-height: 1.25; }
h1 { border-bottom: 4px solid #EA4335; padding-bottom: .2em; }
h2 { margin-top: 2em; border-bottom: 1px solid #CBD5E1; padding-bottom: .2em; }
code, pre { font-family: Consolas, "DejaVu Sans Mono", monospace; background: #F1F5F9; }
code { padding: 0 .2em; }
pre { padding: .6em .8em; overflow-x: auto; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #CBD5E1; padding: .3em .6em; text-align: left; vertical-align: top; }
th { background: #F1F5F9; }
img { max-width: 100%; }
td img { image-rendering: pixelated; vertical-align: middle; }
a { color: #1D4ED8; }
"""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: guia_html.py GUIDE.md PAGE.html")
    origem, destino = sys.argv[1], sys.argv[2]
    pasta = os.path.dirname(os.path.abspath(origem))
    with open(origem, encoding="utf-8") as f:
        texto = f.read()
    titulo = next((linha[2:].strip() for linha in texto.splitlines() if linha.startswith("# ")),
                  "Guia")
    # Anchors as the repository's web view makes them, accents kept ("#o-ícone-do-vigilante"),
    # so the guide's own links work in both.
    indice = TocExtension(slugify=slugify_unicode)
    corpo = markdown.markdown(texto, extensions=["tables", indice, "sane_lists"],
                              output_format="html")

    def embutir(m):
        endereco = html.unescape(m.group(2))
        if re.match(r"^[a-z]+:", endereco):
            return m.group(0)
        caminho = os.path.join(pasta, endereco)
        if not os.path.isfile(caminho):
            sys.exit(f"guia_html: {origem} shows {endereco}, which is not there")
        with open(caminho, "rb") as f:
            dados = base64.b64encode(f.read()).decode("ascii")
        return f'{m.group(1)}data:image/png;base64,{dados}"'

    corpo = re.sub(r'(<img[^>]*?src=")([^"]+)"', embutir, corpo)
    pagina = (
        '<!DOCTYPE html>\n<html lang="pt-BR">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        f"<title>{html.escape(titulo)}</title>\n<style>{ESTILO}</style>\n</head>\n<body>\n"
        f"{corpo}\n</body>\n</html>\n")
    os.makedirs(os.path.dirname(os.path.abspath(destino)), exist_ok=True)
    provisorio = destino + ".novo"
    with open(provisorio, "w", encoding="utf-8") as f:
        f.write(pagina)
    os.replace(provisorio, destino)


if __name__ == "__main__":
    main()
