// 访问统计（演示，不发送任何数据）
var _stat = _stat || [];
_stat.push(["page", location.pathname]);
