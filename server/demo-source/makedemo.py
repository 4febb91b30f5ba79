#!/usr/bin/env python3
"""Writes the demo site of chengyue-server into server/data/demo (run once; the output is committed).

A small made-up news site, "清河新闻网": a list page linking 30 articles, multi-page articles
numbered "_2"/"_3", articles continued only through a "下一页" link, a section in UTF-8, an
article whose body a script writes, and a link that answers 404.
"""
import os
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from articles import ARTICLES, MISSING, NEXT_LINK_ONLY, SCRIPT_BODY, SECTIONS  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "demo")
SITE = "清河新闻网"
PHOTOS = 6


def write(path, text, encoding):
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode(encoding))


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def folder(number):
    return "keji" if number >= 2000 else "news"


def page_file(number, page):
    """File name of page `page` (1-based) of an article."""
    if page == 1:
        return f"{number}.html"
    if number in NEXT_LINK_ONLY:
        return f"{number}-{page}.html"
    return f"{number}_{page}.html"


def charset_of(section):
    return "utf-8" if section == "keji" else "gb2312"


def header(title, charset, root, extra_head=""):
    return f"""<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
<meta http-equiv="Content-Type" content="text/html; charset={charset}" />
<title>{title}</title>
<meta name="keywords" content="清河,清河新闻,清河新闻网" />
<link rel="stylesheet" type="text/css" href="{root}css/site.css" />
<style type="text/css">
/* 页面局部样式 */
.pages a {{ margin: 0 4px; }}
</style>
<script type="text/javascript" src="{root}js/site.js"></script>
{extra_head}</head>
<body>
<div id="header">
  <div class="logo"><a href="{root}index.html"><img src="{root}images/logo.png" alt="{SITE}" /></a></div>
  <div class="topbar">演示站点 | <a href="{root}about.html">关于我们</a> | <a href="javascript:void(0)" onclick="addFavorite()">加入收藏</a></div>
</div>
<div id="nav">
  <ul>
    <li><a href="{root}index.html">首页</a></li>
    <li><a href="{root}news/list.html">新闻</a></li>
    <li><a href="{root}news/list.html#local">本地</a></li>
    <li><a href="{root}news/list.html#society">社会</a></li>
    <li><a href="{root}news/list.html#culture">文化</a></li>
    <li><a href="{root}keji/list.html">科技</a></li>
  </ul>
  <form class="search" action="{root}search.html" method="get"><input type="text" name="q" /><input type="submit" value="搜索" /></form>
</div>
"""


def footer(root):
    return f"""<div id="footer">
  <p><a href="{root}about.html">关于我们</a> | <a href="{root}about.html#contact">联系方式</a> | <a href="{root}about.html#ad">广告服务</a></p>
  <p>清河新闻网 版权所有 本站为演示站点，全部内容均为虚构</p>
</div>
<script type="text/javascript" src="{root}js/stat.js"></script>
</body>
</html>
"""


def sidebar(root, current):
    hot = [a for a in ARTICLES if a[0] != current][:6]
    items = "\n".join(
        f'    <li><a href="{root}{folder(a[0])}/2024/03/{a[0]}.html" target="_blank">{a[3]}</a></li>' for a in hot)
    return f"""<div id="side">
  <h3>热点排行</h3>
  <ul class="hot">
{items}
  </ul>
  <div class="side-ad">
    <script type="text/javascript">showAd("side", 300, 250);</script>
  </div>
</div>
"""


def paragraphs(paras, root, number, page):
    out = []
    for i, text in enumerate(paras):
        out.append(f"<p>　　{text}</p>")
        if i == 0:
            photo = (number + page) % PHOTOS + 1
            if (number + page) % 2:
                out.append(f'<p style="text-align:center"><img src="{root}images/loading.gif" real_src="{root}images/photo{photo}.png" alt="" /></p>')
            else:
                out.append(f'<p style="text-align:center"><img class="lazy" original="{root}images/photo{photo}.png" alt="" /></p>')
        if i == 1:
            out.append(f"""<div class="ad-box">
<!-- 文中广告 -->
<iframe src="{root}ad/ad.html" width="468" height="60" frameborder="0" scrolling="no"></iframe>
</div>""")
    return "\n".join(out)


def pager(number, page, count):
    if count == 1:
        return ""
    links = []
    if page > 1:
        links.append(f'<a href="{page_file(number, page - 1)}">上一页</a>')
    if number not in NEXT_LINK_ONLY:
        for p in range(1, count + 1):
            links.append(f"<span>{p}</span>" if p == page else f'<a href="{page_file(number, p)}">{p}</a>')
    if page < count:
        links.append(f'<a href="{page_file(number, page + 1)}">下一页</a>')
    return '<div class="pages">' + " ".join(links) + "</div>\n"


def article_page(article, page):
    number, section, date, title, author, pages = article
    root = "../../../"
    charset = charset_of(section)
    paras = pages[page - 1]
    related = [a for a in ARTICLES if a[1] == section and a[0] != number][:2]
    related_links = "".join(
        f'<li><a href="{a[0]}.html">{a[3]}</a></li>' for a in related)
    if number == SCRIPT_BODY:
        items = ",\n".join('  "<p>　　' + p + '</p>"' for p in paras)
        body = f"""<div class="content" id="artibody"></div>
<script type="text/javascript">
var parts = [
{items}
];
document.getElementById("artibody").innerHTML = parts.join("");
</script>
<noscript><p>本页内容需要启用脚本才能显示。</p></noscript>"""
    else:
        body = f"""<div class="content">
<script type="text/javascript">fontZoom();</script>
{paragraphs(paras, root, number, page)}
</div>"""
    page_title = title if page == 1 else f"{title}（{page}）"
    return header(f"{page_title}_{SECTIONS[section]}_{SITE}", charset, root) + f"""<div id="main">
  <div class="position">当前位置：<a href="{root}index.html">首页</a> &gt; <a href="{root}{'keji/list.html' if section == 'keji' else 'news/list.html#' + section}">{SECTIONS[section]}</a> &gt; 正文</div>
  <div class="article">
    <h1>{title}</h1>
    <div class="info">来源：清河日报　作者：{author}　发布时间：{date} 08:{number % 60:02d}　<a href="javascript:window.print()">打印</a></div>
{body}
{pager(number, page, len(pages))}    <div class="editor">（责任编辑：{author}）</div>
    <div class="related"><h3>相关阅读</h3><ul>{related_links}</ul></div>
  </div>
{sidebar(root, number)}</div>
""" + footer(root)


def list_item(number, section, date, title, prefix):
    return f'    <li><span class="date">{date}</span><a href="{prefix}{number}.html" target="_blank">{title}</a></li>'


def news_list():
    root = "../"
    blocks = []
    for key in ("local", "society", "culture", "keji"):
        items = []
        for a in ARTICLES:
            if a[1] != key:
                continue
            prefix = "2024/03/" if key != "keji" else "../keji/2024/03/"
            items.append(list_item(a[0], a[1], a[2], a[3], prefix))
        if key == MISSING[1]:
            items.insert(4, list_item(MISSING[0], MISSING[1], MISSING[2], MISSING[3], "2024/03/"))
        blocks.append(f"""  <div class="block" id="{key}">
  <h2><a name="{key}"></a>{SECTIONS[key]}</h2>
  <ul class="newslist">
{chr(10).join(items)}
  </ul>
  </div>""")
    return header(f"新闻列表_{SITE}", "gb2312", root) + f"""<div id="main">
  <div class="position">当前位置：<a href="{root}index.html">首页</a> &gt; 新闻</div>
{chr(10).join(blocks)}
  <div class="pages"><span>1</span> <a href="javascript:alert('没有更多了')">更多</a></div>
{sidebar(root, 0)}</div>
""" + footer(root)


def keji_list():
    root = "../"
    items = [list_item(a[0], a[1], a[2], a[3], "2024/03/") for a in ARTICLES if a[1] == "keji"]
    return header(f"科技_{SITE}", "utf-8", root) + f"""<div id="main">
  <div class="position">当前位置：<a href="{root}index.html">首页</a> &gt; 科技</div>
  <ul class="newslist">
{chr(10).join(items)}
  </ul>
</div>
""" + footer(root)


def home():
    root = ""
    top = "\n".join(list_item(a[0], a[1], a[2], a[3], f"{folder(a[0])}/2024/03/") for a in ARTICLES[:8])
    return header(SITE, "gb2312", root) + f"""<div id="main">
  <div class="focus"><img src="images/photo1.png" alt="" /></div>
  <h2>要闻</h2>
  <ul class="newslist">
{top}
  </ul>
  <p><a href="news/list.html">更多新闻</a> | <a href="keji/list.html">科技频道</a></p>
</div>
""" + footer(root)


def about():
    return header(f"关于我们_{SITE}", "gb2312", "") + """<div id="main">
  <h2>关于我们</h2>
  <p>清河新闻网是澄岳数据采集器自带的演示站点，由本机的服务程序提供，供练习链接获取和内容采集使用。站内的新闻、人名和地名均为虚构。</p>
  <h2><a name="contact"></a>联系方式</h2>
  <p>本站不接受投稿。</p>
  <h2><a name="ad"></a>广告服务</h2>
  <p>本站页面中的广告位仅用于演示广告过滤。</p>
</div>
""" + footer("")


SITE_CSS = """/* 清河新闻网 */
body { margin: 0; font: 14px/1.8 "Microsoft YaHei", sans-serif; color: #333; }
#header, #nav, #main, #footer { width: 960px; margin: 0 auto; }
#nav ul { list-style: none; margin: 0; padding: 0; background: #1d5fa8; }
#nav li { display: inline-block; }
#nav a { color: #fff; padding: 0 16px; line-height: 36px; text-decoration: none; }
#main { overflow: hidden; }
.article, .block, .newslist { float: left; width: 640px; }
#side { float: right; width: 300px; }
.article h1 { font-size: 24px; text-align: center; }
.info { color: #888; text-align: center; font-size: 12px; }
.content p { text-indent: 0; }
.pages { text-align: center; margin: 16px 0; }
.ad-box { text-align: center; margin: 12px 0; }
#footer { text-align: center; color: #888; border-top: 1px solid #ddd; }
"""

SITE_JS = """// 清河新闻网 公共脚本
function addFavorite() { alert("请按 Ctrl+D 收藏本站"); }
function fontZoom() { }
function showAd(slot, w, h) {
  document.write('<div class="ad" style="width:' + w + 'px;height:' + h + 'px;background:#eee">广告 ' + slot + '</div>');
}
"""

STAT_JS = """// 访问统计（演示，不发送任何数据）
var _stat = _stat || [];
_stat.push(["page", location.pathname]);
"""

AD_PAGE = """<html><head><meta http-equiv="Content-Type" content="text/html; charset=gb2312" /></head>
<body style="margin:0;background:#fc6;font:14px sans-serif;text-align:center;line-height:60px">广告：清河特产网上商城 春季大促</body></html>
"""


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    for article in ARTICLES:
        number, section = article[0], article[1]
        for page in range(1, len(article[5]) + 1):
            write(f"{folder(number)}/2024/03/{page_file(number, page)}", article_page(article, page),
                  "utf-8" if section == "keji" else "gbk")
    write("news/list.html", news_list(), "gbk")
    write("keji/list.html", keji_list(), "utf-8")
    write("index.html", home(), "gbk")
    write("about.html", about(), "gbk")
    write("css/site.css", SITE_CSS, "gbk")
    write("js/site.js", SITE_JS, "gbk")
    write("js/stat.js", STAT_JS, "gbk")
    write("ad/ad.html", AD_PAGE, "gbk")
    images = os.path.join(OUT, "images")
    os.makedirs(images, exist_ok=True)
    colours = [(70, 130, 180), (95, 158, 110), (200, 120, 60), (150, 90, 160), (190, 170, 80), (90, 90, 90)]
    for i, rgb in enumerate(colours, 1):
        with open(os.path.join(images, f"photo{i}.png"), "wb") as f:
            f.write(png(320, 200, rgb))
    with open(os.path.join(images, "logo.png"), "wb") as f:
        f.write(png(200, 60, (29, 95, 168)))
    # The smallest GIF: one transparent pixel, the lazy-loading placeholder.
    with open(os.path.join(images, "loading.gif"), "wb") as f:
        f.write(b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")


if __name__ == "__main__":
    main()
