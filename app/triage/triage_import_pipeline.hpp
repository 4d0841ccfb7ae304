#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/observable.hpp"
#include "triage/upload_pipeline.hpp"
#include "triage/upload_target.hpp"

namespace orvale::app {

// What the "Import media" window needs of the upload pipeline: its phase, a run and the
// photographs already imported for a target. The app hands the real pipeline over
// (triageImportPipeline); tests hand a recording one.
class TriageImportPipeline {
 public:
  using Phase = UploadPipeline::Phase;

  virtual ~TriageImportPipeline() = default;
  // Main thread only.
  virtual const Observable<Phase>& phase() const = 0;
  // Blocks until every item is settled, or until a stop request has ended the transfers in
  // flight and settled the rest as failed; call it on a worker. Never throws.
  virtual void run(const std::vector<std::string>& identifiers, const UploadTarget& target,
                   std::shared_ptr<api::OrvaleClient> client, std::stop_token stop) = 0;
  // The local identifiers already imported for the target. Blocks; never throws.
  virtual std::unordered_set<std::string> importedIdentifiers(const UploadTarget& target,
                                                              api::OrvaleClient& client) const = 0;
  // Whether what a run confirms can be recorded now (the imported record can be written).
  // Blocks on the disk; never throws.
  virtual bool recordWritable() const { return true; }
  // Whether what the record holds for the connection can be known now: the record and its journal
  // can be read (while one cannot, the photographs it holds show again). Blocks on the disk;
  // never throws.
  virtual bool recordReadable(const std::string& /*connectionId*/) const { return true; }
};

std::shared_ptr<TriageImportPipeline> triageImportPipeline(std::shared_ptr<UploadPipeline> pipeline);

}  // namespace orvale::app
