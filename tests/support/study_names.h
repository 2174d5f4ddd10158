// The fixed texts the programs write, as the tests expect them: the names
// of dirgen's two batches and casegen's seven progress messages, all in
// Shift_JIS bytes.
#pragma once

#include <array>
#include <string_view>

namespace study_support {

// "フォルダ作成.bat", the folder creation batch.
inline constexpr std::string_view folder_batch_name =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat";
// "コピー_32.bat", the copy batch.
inline constexpr std::string_view copy_batch_name = "\x83\x52\x83\x73\x81\x5b_32.bat";

// casegen's progress messages in the order it prints them: "の読み込み" is
// reading, "の書き込み" writing, "○" stands as it is.
inline constexpr std::array<std::string_view, 7> progress_messages = {
    "ff.d \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd",
    "ff\x81\x9b\x81\x9b\x81\x9b.d \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd",
    "ff.bat \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd",
    "ff.bat \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd",
    "ff_filelist.d \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd",
    "ff_filelist.d \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd",
    "\x81\x9b"
    "ff\x81\x9b\x81\x9b\x81\x9b.bat \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd",
};

}  // namespace study_support
