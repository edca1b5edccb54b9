// Running the project's other tools that lie beside kvx-bench (kvx-mkclip, kvx-decode) and
// taking their output. Main thread.
#pragma once

#include <string>
#include <vector>

// The folder kvx-bench's executable lies in.
std::string ExecutableFolder();

// Runs ExecutableFolder()/tool with args and waits for it. With output its standard output is
// collected there, otherwise it goes to stderr with kvx-bench's progress. False with the reason
// when it cannot run or does not exit 0.
bool RunSiblingTool(const std::string& tool, const std::vector<std::string>& args,
                    std::string* output, std::string* error);
