// The program's command line as wide arguments; element 0 is the program.
#pragma once

#include <string>
#include <vector>

void SetCommandLineArgs(int argc, char** argv);
void SetCommandLineArgs(std::vector<std::wstring> args);
const std::vector<std::wstring>& GetCommandLineArgs();
