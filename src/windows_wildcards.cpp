// SPDX-License-Identifier: MIT
// On Windows the shell passes "*.txt" as it stands and each program expands the wildcards in
// its own arguments. MinGW-w64's start-up code does so when the program defines this variable.
// Linked into every program of the project.
extern "C" {
int _dowildcard = -1;
}
