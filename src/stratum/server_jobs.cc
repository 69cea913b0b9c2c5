// Jobs: building solo jobs from block templates, the current job, and the
// broadcast of mining.notify to every authorised miner.
#include <algorithm>
#include <mutex>

#include "platform/memory.h"
#include "stratum/server_core.h"
#include "stratum/session.h"

namespace orefold::stratum {
namespace {

// Solo extranonce1 values are the 4-byte session counter.
constexpr int kSoloExtranonce1Size = 4;

}  // namespace

void ServerCore::NewBlockTemplate(chain::BlockTemplate block_template, bool clean) {
  auto job =
      jobs_.CreateJob(std::make_shared<const chain::BlockTemplate>(std::move(block_template)),
                      kSoloExtranonce1Size);
  if (!job) {
    log_.Error("{} job failed: {}", clean ? "create" : "refresh", job.error().Message());
    return;
  }
  BroadcastJob(std::move(*job), clean);
  validator_.CleanDuplicates(jobs_.ActiveJobIDs());
  // The template's reply, parse and build left megabytes of freed blocks that
  // the allocator would otherwise keep for good.
  platform::ReleaseFreedMemory();
}

void ServerCore::BroadcastJob(JobPtr job, bool clean) {
  {
    std::unique_lock lock(job_mu_);
    current_job_ = job;
  }
  // Encoded once and shared by every session's write queue.
  const auto line = std::make_shared<const std::string>(EncodeJobNotification(*job, clean));
  auto miners = std::make_shared<std::vector<std::shared_ptr<Session>>>();
  std::size_t live = 0;
  {
    std::shared_lock lock(sessions_mu_);
    live = sessions_.size();
    miners->reserve(live);
    for (const auto& [id, session] : sessions_) {
      if (session->IsAuthorized()) miners->push_back(session);
    }
  }
  SendToEach(std::move(miners), line);
  log_.Info("broadcast job {} to {} miners (clean={})", job->id, live, clean);
}

// One hand-off per I/O thread instead of one per miner: each thread sends to
// the sessions that live on it, where a session's idle strand runs the send at
// once, so a thousand miners cost two wake-ups, not a thousand.
void ServerCore::SendToEach(std::shared_ptr<const std::vector<std::shared_ptr<Session>>> sessions,
                            const std::shared_ptr<const std::string>& line) {
  for (std::size_t i = 0; i < io_pool_.Size(); ++i) {
    asio::io_context& io = io_pool_.At(i);
    asio::post(io, [sessions, line, &io] {
      for (const auto& session : *sessions) {
        if (session->RunsOn(io)) session->Send(line);
      }
    });
  }
}

JobPtr ServerCore::CurrentJob() const {
  std::shared_lock lock(job_mu_);
  return current_job_;
}

}  // namespace orefold::stratum
