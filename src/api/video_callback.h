// Turns the engine's output into calls on the host's stream: information records, bytes and previews.
#pragma once

#include "api/engine_interface.h"

namespace quarnel {

class CStdVideoCallback final : public IVideoCallback {
public:
    explicit CStdVideoCallback(enc_instance& instance) : instance_(instance) {}

    int OnOutput(const output_unit* unit) override;
    int OnPreview(const preview_record* record) override;

private:
    enc_instance& instance_;
};

/// One call of the object's info function. Returns its answer.
inline uint32_t api_send_info(output_stream& object, uint32_t id, void* record = nullptr, size_t size = 0) {
    return object.info(&object, 0, id, record, static_cast<uint32_t>(size));
}

}  // namespace quarnel
