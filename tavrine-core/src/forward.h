// Forward declarations of the core's types, so that headers (git.h above all) stay light.
#pragma once

namespace tavrine {

class Repo;
class Error;
struct CommitSummary;
struct WorktreeStatus;
struct HeadState;
struct OperationState;
struct CommitDetails;
struct CommitFile;
struct Signature;

}  // namespace tavrine
