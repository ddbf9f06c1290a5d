#pragma once

// The run journal's lifetime (the journal itself is TPLog::journal). Its
// writer thread starts with the first entry and must end before a program's
// static objects go: a writer still running then reads what the exit has
// destroyed, and the entries it had not written yet are lost.
namespace tolvane::TPLog {

// Ends the journal's writer: every entry submitted so far is written and its
// thread joined. Entries that come later are written at once on the caller's
// thread (so only then does journal() wait on the disk), to the journal file
// of the moment of closing: the support folder is not asked again. A program
// closes it at the end of main; one that does not has it closed as it exits.
void close();

// The journal's lifetime in a program's main: made first there, so it goes
// last, and closes the journal as it goes.
class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() { close(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
};

} // namespace tolvane::TPLog
