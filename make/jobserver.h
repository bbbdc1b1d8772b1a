// The job server: job slots shared by every make of a recursive build.
//
// A make started with -jN (N > 1) or -j, and not given a job server by its parent,
// puts N-1 tokens (bytes) in a pipe (-j alone: 4095, as good as no limit). Every make
// of the tree runs its first job freely and takes a token before starting each job
// beyond it, giving the token back when the job ends, so that the whole tree runs at
// most N jobs at once; since a make never needs a token for its first job, the tree
// cannot deadlock, not even when a sub-make dies holding tokens (the creator also puts
// lost tokens back whenever none of its children runs).
//
// The pipe reaches sub-makes through the word "--jobserver-auth=R,W" appended to
// MAKEFLAGS after the classic text; a parent may give "--jobserver-auth=fifo:PATH"
// instead. Only recursive command lines ($(MAKE), ${MAKE}, the + prefix) inherit the
// descriptors; a make that finds the word and can open what it names shares those
// slots instead of its own -j (said in one line under --debug), and otherwise keeps its
// own -j. While the makefiles are remade, jobs run one at a time and take no tokens.
#pragma once

#include <string>

namespace mk {

// Takes the parent's job server from the MAKEFLAGS of the environment, or makes one
// for -j. Called once, after the switches are known.
void jobserver_setup();

// Whether job slots are shared now (a job server is in use and not paused).
bool jobserver_active();
// Pauses the sharing while the makefiles are remade (one job at a time).
void jobserver_pause(bool paused);

// The word for MAKEFLAGS, or empty when there is no job server.
const std::string& jobserver_word();

// Takes a token without waiting; true when one was taken.
bool jobserver_take();
// Waits until a token may be there or a child-termination signal came.
void jobserver_wait();
// Called by the child-termination handler: wakes jobserver_wait (in whichever thread
// the signal was delivered).
void jobserver_note_child_signal();
// Gives back the tokens that `jobs` jobs of this make do not need (every job but the
// first holds one).
void jobserver_settle(unsigned jobs);
unsigned jobserver_tokens_held();

// Lets the next program started inherit the job server's descriptors (or stops it).
void jobserver_inherit(bool on);
// A recursive job failed: its makes may have died holding tokens.
void jobserver_note_lost_tokens();
// Before this process is replaced by a new instance of make: the parent's descriptors
// stay open for it.
void jobserver_before_exec();

}  // namespace mk
