/*
 * Adapts the upload pipeline to the import window's interface. Every call forwards to the shared
 * pipeline: importedIdentifiers keeps only the local identifiers of its exclusion sets, and the
 * two record checks ask the pipeline's cache.
 */
#include "triage/triage_import_pipeline.hpp"

namespace orvale::app {
namespace {

class UploadPipelineImport final : public TriageImportPipeline {
 public:
  explicit UploadPipelineImport(std::shared_ptr<UploadPipeline> pipeline) : pipeline_(std::move(pipeline)) {}

  const Observable<Phase>& phase() const override { return pipeline_->phase(); }

  void run(const std::vector<std::string>& identifiers, const UploadTarget& target,
           std::shared_ptr<api::OrvaleClient> client, std::stop_token stop) override {
    // The client and stop token are moved on, and the call returns only when the pipeline's run
    // does.
    pipeline_->run(identifiers, target, std::move(client), std::move(stop));
  }

  std::unordered_set<std::string> importedIdentifiers(const UploadTarget& target,
                                                      api::OrvaleClient& client) const override {
    return pipeline_->exclusionSets(target, client).localIdentifiers;
  }

  bool recordWritable() const override { return pipeline_->cache().writable(); }
  bool recordReadable(const std::string& connectionId) const override {
    return pipeline_->cache().readable(connectionId);
  }

 private:
  std::shared_ptr<UploadPipeline> pipeline_;
};

}  // namespace

std::shared_ptr<TriageImportPipeline> triageImportPipeline(std::shared_ptr<UploadPipeline> pipeline) {
  // The adapter shares ownership, so the pipeline lives as long as any holder of the result.
  return std::make_shared<UploadPipelineImport>(std::move(pipeline));
}

}  // namespace orvale::app
