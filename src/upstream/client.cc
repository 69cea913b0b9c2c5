// Client: the public face of ClientCore.
#include "upstream/client.h"

#include <future>

#include "upstream/client_core.h"
#include "upstream/layout.h"

namespace orefold::upstream {

// Creating the core starts its I/O thread at once; nothing is dialled until Connect or
// ConnectNoAuth.
Client::Client(std::string url, std::string worker_name, std::string password,
               std::shared_ptr<logger::Logger> log, ClientSettings settings)
    : core_(std::make_unique<ClientCore>(std::move(url), std::move(worker_name),
                                         std::move(password), std::move(log), settings)) {}

// Destroying core_ runs Stop and then joins the I/O thread.
Client::~Client() = default;

// Both run the same handshake task on the strand and block for it; the flag only decides whether
// the client's own worker is authorised.
Status Client::Connect() { return core_->Connect(/*authorize=*/true); }
Status Client::ConnectNoAuth() { return core_->Connect(/*authorize=*/false); }
void Client::Stop() { core_->Stop(); }

void Client::SetHooks(ClientHooks hooks) { core_->SetHooks(std::move(hooks)); }
std::optional<JobParams> Client::DrainEarlyJob() { return core_->DrainEarlyJob(); }

bool Client::IsConnected() const { return core_->IsConnected(); }
bool Client::IsAuthorized() const { return core_->IsAuthorized(); }
std::string Client::URL() const { return core_->URL(); }
std::string Client::WorkerName() const { return core_->WorkerName(); }
// Each getter copies the whole pool state under its lock separately, so values read by two calls
// may come from different subscriptions.
std::string Client::Extranonce1() const { return core_->State().extranonce1; }
int Client::Extranonce2Size() const { return core_->State().extranonce2_size; }
int Client::LocalEN2Size() const { return core_->State().local_en2_size; }
int Client::PrefixBytes() const { return core_->State().prefix_bytes; }
bool Client::VersionRolling() const { return core_->State().version_rolling; }
std::string Client::VersionMask() const { return core_->State().version_mask; }
double Client::UpstreamDifficulty() const { return core_->State().difficulty; }
std::string Client::LastNBits() const { return core_->State().last_nbits; }

void Client::SetPerMinerMode() { core_->SetPerMinerMode(); }
// The counter is shared by all miners and never reset; each call takes the next value, formatted
// to the current prefix width.
std::pair<std::string, int> Client::AssignMinerPrefix() { return core_->AssignMinerPrefix(); }

SubmitVerdict Client::SubmitShare(const ShareSubmission& share) {
  // Waiting here would block the very thread that must deliver the verdict.
  if (core_->OnIoThread()) {
    return {false, "submit error: blocking client call from the client's own thread"};
  }
  // The callback holds the promise; if it is destroyed without running, get throws broken_promise,
  // which is caught below.
  auto promise = std::make_shared<std::promise<SubmitVerdict>>();
  std::future<SubmitVerdict> verdict = promise->get_future();
  core_->SubmitShareAsync(share, [promise](SubmitVerdict v) { promise->set_value(std::move(v)); });
  try {
    return verdict.get();
  } catch (const std::future_error&) {  // the loop was stopped outright
    return {false, "upstream disconnected"};
  }
}

void Client::SubmitShareAsync(const ShareSubmission& share,
                              std::function<void(SubmitVerdict)> done) {
  core_->SubmitShareAsync(share, std::move(done));
}

// Blocks like SubmitShare; an empty password is sent as "x".
Result<bool> Client::AuthorizeWorker(const std::string& worker, const std::string& password) {
  return core_->AuthorizeWorker(worker, password);
}

std::unique_ptr<Client> NewClient(std::string_view pool_url, std::string worker_name,
                                  std::string password, std::shared_ptr<logger::Logger> log,
                                  ClientSettings settings) {
  // NormalizeURL runs before the client exists, so URL() always returns the normalised form.
  return std::make_unique<Client>(NormalizeURL(pool_url), std::move(worker_name),
                                  password.empty() ? "x" : std::move(password), std::move(log),
                                  settings);
}

}  // namespace orefold::upstream
