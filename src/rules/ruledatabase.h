// The rule databases: SQLite files holding the table vkwebtab, opened through Qt SQL, and
// their listings. The program's one SQLite binding.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The database files in the program folder.
inline constexpr const char* kRuleDatabaseFile = "vkgetdata.db";
inline constexpr const char* kUserRuleDatabaseFile = "vkgetdatauser.db";

// The rows of one listing, texts as GBK bytes ("" for a NULL value).
struct RuleListing {
    bool open = false;                 // false until a listing succeeded; the grid is then empty
    std::vector<std::string> columns;  // as the table names them
    std::vector<std::vector<std::string>> rows;

    // The text of a column (found ignoring ASCII case) in a row; "" when either is missing.
    std::string value(int row, std::string_view column) const;
    bool operator==(const RuleListing&) const = default;
};

// The statement that creates the table `vkwebtab` unless it exists (every column text; the
// user table with `mark`). The one list of its columns.
std::string ruleTableSchema(bool withMark);
// Creates a database file holding an empty `vkwebtab`. Throws with a readable message.
void createRuleDatabase(const std::string& gbkPath, bool withMark);
// Adds a row to the table of a user-rules database, creating the file and the table when
// missing; each column gets its GBK text. Throws with a readable message.
void addUserRuleRow(const std::string& gbkPath, const std::vector<std::pair<std::string, std::string>>& columnValues);

// One database file through Qt SQL, under a connection name of its own; values always
// travel as bound parameters. Failures throw std::runtime_error with a GBK message.
class RuleDatabase {
public:
    enum class Opened { Failed = 0, Connected = 1, Missing = 2 };

    RuleDatabase();
    ~RuleDatabase();
    RuleDatabase(const RuleDatabase&) = delete;
    RuleDatabase& operator=(const RuleDatabase&) = delete;

    // Missing when the file does not exist (nothing is created); Failed, with the reason
    // in `error`, when it is not a readable database.
    Opened open(const std::string& gbkPath, std::string& error);
    void close();
    bool isOpen() const;

    RuleListing list(const std::string& sql, const std::vector<std::string>& gbkParams = {});
    void execute(const std::string& sql, const std::vector<std::string>& gbkParams = {});
    // Runs `work` in one transaction: all of it is kept, or nothing when it throws.
    void inTransaction(const std::function<void()>& work);

private:
    std::string m_name;  // the Qt connection name
};
