// 清河新闻网 公共脚本
function addFavorite() { alert("请按 Ctrl+D 收藏本站"); }
function fontZoom() { }
function showAd(slot, w, h) {
  document.write('<div class="ad" style="width:' + w + 'px;height:' + h + 'px;background:#eee">广告 ' + slot + '</div>');
}
