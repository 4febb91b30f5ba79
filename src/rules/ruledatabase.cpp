// The rule databases on SQLite through Qt SQL: the program's one SQLite binding.
#include "rules/ruledatabase.h"

#include "base/bytes.h"
#include "base/files.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <atomic>
#include <stdexcept>

namespace {

// Program text is GBK and Qt strings are Unicode, so every value crossing into or out of Qt passes
// through UTF-8 here.
QString toQt(const std::string& gbkText) { return QString::fromStdString(bytes::gbkToUtf8(gbkText)); }
std::string fromQt(const QString& text) { return bytes::utf8ToGbk(text.toStdString()); }

// The error is Qt's text, trimmed and converted to GBK. An empty text is replaced by a generic
// message, so the exception never carries an empty string.
std::runtime_error sqlFailure(const QSqlError& error) {
    std::string text = fromQt(error.text().trimmed());
    if (text.empty()) text = bytes::gbk(u8"数据库操作失败");
    return std::runtime_error(text);
}

// The columns of `vkwebtab` in table order; the user table adds `mark`.
const char* const kTableColumns[] = {
    "webbz",     "webadd",     "username",  "psnum",     "nextpage",  "btbzstart",   "btbzend",   "btbzhave",
    "btbznohave", "btbzchave", "btbznochave", "nlbzstart", "nlbzend", "nlbzhave",    "nlbznohave", "nlbzchave",
    "nlbznochave", "noscript", "noiframe",  "nolink",    "showlinkweb", "savetime",
};

// Every connection has a name of its own, so several editors and tests never share one.
QString uniqueConnectionName() {
    // The counter is atomic, so threads never draw the same number, and names are not reused
    // within a run.
    static std::atomic<int> counter{0};
    return QStringLiteral("chengyue-ruledb-%1").arg(++counter);
}

}  // namespace

// Column names match case-insensitively. A row out of range, an unknown column, or a row shorter
// than the column list gives an empty string.
std::string RuleListing::value(int row, std::string_view column) const {
    if (row < 0 || row >= int(rows.size())) return {};
    for (size_t i = 0; i < columns.size(); ++i)
        if (bytes::equalsNoCase(columns[i], column)) return i < rows[size_t(row)].size() ? rows[size_t(row)][i] : "";
    return {};
}

// Every column is typed text, e.g. "create table if not exists vkwebtab (webbz text, webadd text,
// ..., savetime text, mark text)". The "if not exists" lets addUserRuleRow run the statement on
// any file.
std::string ruleTableSchema(bool withMark) {
    std::string sql = "create table if not exists vkwebtab (";
    bool first = true;
    for (const char* column : kTableColumns) {
        sql += std::string(first ? "" : ", ") + column + " text";
        first = false;
    }
    if (withMark) sql += ", mark text";
    return sql + ")";
}

void createRuleDatabase(const std::string& gbkPath, bool withMark) {
    // An existing file is refused rather than overwritten.
    if (files::exists(gbkPath)) throw std::runtime_error(bytes::gbk(u8"文件已存在：") + gbkPath);
    const std::string folder = files::folderOf(gbkPath);  // empty for a name in the current folder
    if (!folder.empty() && !files::makeDirs(folder)) throw std::runtime_error(bytes::gbk(u8"无法建立文件夹：") + folder);
    const QString name = uniqueConnectionName();
    std::string error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(files::fsName(gbkPath)));
        if (!db.open()) {
            error = fromQt(db.lastError().text());
        } else {
            QSqlQuery create(db);
            if (!create.exec(toQt(ruleTableSchema(withMark)))) error = fromQt(create.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // A failed open or create leaves no half-made file behind: the file is deleted before the
    // error is thrown.
    if (!error.empty()) {
        files::remove(gbkPath);
        throw std::runtime_error(error);
    }
}

// This only registers the named connection; nothing is opened until open().
RuleDatabase::RuleDatabase() {
    m_name = uniqueConnectionName().toStdString();
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromStdString(m_name));
}

// The connection is closed before its name is unregistered, so it is never removed while open.
RuleDatabase::~RuleDatabase() {
    close();
    QSqlDatabase::removeDatabase(QString::fromStdString(m_name));
}

void RuleDatabase::close() {
    // Passing false looks the connection up without opening it.
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(m_name), false);
    if (db.isOpen()) db.close();
}

bool RuleDatabase::isOpen() const {
    return QSqlDatabase::database(QString::fromStdString(m_name), false).isOpen();
}

RuleDatabase::Opened RuleDatabase::open(const std::string& gbkPath, std::string& error) {
    // SQLite would create a missing file; the editor must not.
    if (!files::isFile(gbkPath)) return Opened::Missing;
    // Any earlier file on this connection is closed before the connection is pointed at the new
    // path.
    close();
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(m_name), false);
    db.setDatabaseName(QString::fromStdString(files::fsName(gbkPath)));
    // Waits up to 3000 ms for a lock held elsewhere before a statement fails as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    if (!db.open()) {
        error = fromQt(db.lastError().text());
        db.close();
        return Opened::Failed;
    }
    // SQLite opens any file; only reading it tells whether it is a database.
    bool readable = false;
    {
        QSqlQuery probe(db);
        // A file that is not a database fails here; it is then closed and Failed is returned with
        // SQLite's message in `error`.
        readable = probe.exec(QStringLiteral("select count(*) from sqlite_master"));
        if (!readable) error = fromQt(probe.lastError().text());
    }
    if (!readable) {
        db.close();
        return Opened::Failed;
    }
    return Opened::Connected;
}

RuleListing RuleDatabase::list(const std::string& sql, const std::vector<std::string>& gbkParams) {
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(m_name), false);
    if (!db.isOpen()) throw std::runtime_error(bytes::gbk(u8"数据库没有连接"));
    QSqlQuery query(db);
    // Forward-only, so rows are read once, in order, without Qt keeping earlier ones.
    query.setForwardOnly(true);
    if (!query.prepare(toQt(sql))) throw sqlFailure(query.lastError());
    // Parameters bind by position, in the order of the `?` marks in the SQL.
    for (const auto& param : gbkParams) query.addBindValue(toQt(param));
    if (!query.exec()) throw sqlFailure(query.lastError());
    RuleListing listing;
    listing.open = true;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) listing.columns.push_back(fromQt(record.fieldName(i)));
    while (query.next()) {
        std::vector<std::string> row;
        for (int i = 0; i < record.count(); ++i) {
            const QVariant value = query.value(i);
            // SQL NULL and an empty text both come back as an empty string.
            row.push_back(value.isNull() ? std::string() : fromQt(value.toString()));
        }
        listing.rows.push_back(std::move(row));
    }
    // An error while stepping through rows ends the loop early; checking here keeps a partial
    // listing from being returned.
    if (query.lastError().isValid()) throw sqlFailure(query.lastError());
    return listing;
}

void RuleDatabase::execute(const std::string& sql, const std::vector<std::string>& gbkParams) {
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(m_name), false);
    if (!db.isOpen()) throw std::runtime_error(bytes::gbk(u8"数据库没有连接"));
    QSqlQuery query(db);
    if (!query.prepare(toQt(sql))) throw sqlFailure(query.lastError());
    for (const auto& param : gbkParams) query.addBindValue(toQt(param));
    if (!query.exec()) throw sqlFailure(query.lastError());
}

// Runs `work` between begin and commit. An exception from it rolls back and propagates unchanged;
// a failed commit is rolled back and reported.
void RuleDatabase::inTransaction(const std::function<void()>& work) {
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(m_name), false);
    if (!db.isOpen()) throw std::runtime_error(bytes::gbk(u8"数据库没有连接"));
    if (!db.transaction()) throw sqlFailure(db.lastError());
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // The commit error is captured before rollback, which could replace lastError.
        const auto failure = sqlFailure(db.lastError());
        db.rollback();
        throw failure;
    }
}

void addUserRuleRow(const std::string& gbkPath, const std::vector<std::pair<std::string, std::string>>& columnValues) {
    // A missing file is created with the mark column.
    if (!files::exists(gbkPath)) createRuleDatabase(gbkPath, true);
    RuleDatabase db;
    std::string error;
    if (db.open(gbkPath, error) != RuleDatabase::Opened::Connected) throw std::runtime_error(error);
    db.execute(ruleTableSchema(true));  // a database file without the table gets it
    std::string columns, marks;
    std::vector<std::string> values;
    for (const auto& [column, value] : columnValues) {
        // Column names go into the SQL text and only the values are bound, in the same order. For
        // example, {webbz, webadd} gives "insert into vkwebtab(webbz,webadd) values(?,?)".
        columns += (columns.empty() ? "" : ",") + column;
        marks += marks.empty() ? "?" : ",?";
        values.push_back(value);
    }
    db.execute("insert into vkwebtab(" + columns + ") values(" + marks + ")", values);
}
