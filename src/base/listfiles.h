// The run's list files: lines appended in place, with an index that answers "does the
// file already hold this line?" without reading the file again.
#pragma once

#include <memory>
#include <string>

// The names of the output folder's list files and source-copy folder, GBK.
namespace outputlayout {
const std::string& defaultFolderName();  // "采集数据/", in the program folder when none is set
const std::string& sourceFolder();      // "源文件/"
const std::string& linkListName();      // "链接列表.txt"
const std::string& importListName();    // "导入文件列表.txt"
const std::string& failedListName();    // "不能成功导入的文件.txt"
const std::string& importListHeader();  // the import list's first line
// Removes what writes cut short by a crash left in the output folder and its source-copy folder.
void removeStaleTemporaries(const std::string& outFolder);
}  // namespace outputlayout

class ListFiles {
public:
    ListFiles();

    // Appends the line and CR LF to the file, creating it when missing. With onlyIfAbsent
    // the line is added only when the file's whole text does not contain it (A-Z folded).
    // The file ends up exactly as loading it as a line list, adding the line and saving
    // it whole would leave it. Throws std::runtime_error naming the file when it cannot
    // be written; the file is then as it was.
    void append(const std::string& gbkPath, const std::string& line, bool onlyIfAbsent);

    // Forgets what is known of every file; the next append reads its file again.
    void reset();

private:
    struct State;
    // Copies share the index: it is a cache of files on disk, checked against them.
    std::shared_ptr<State> m_state;
};
