// What the host puts into a running encoding: pictures, splice packets and encoded input. All on the host's thread.
#pragma once

#include "api/encode_step.h"

namespace quarnel {

/// Codes and delivers all pictures that have been put, on the calling thread.
void enc_code_waiting_pictures(running_encoding& encoding);

/// Queues the picture, waiting for room, and sets the encode step going. Without B pictures it is delivered at once.
int enc_put_picture(running_encoding& encoding, const input_frame& frame);

int enc_put_message(running_encoding& encoding, const input_message& message);

/// Delivers the last unit of the encoded input, which no start code has ended. The worker must be idle.
int enc_finish_encoded_input(running_encoding& encoding);

}  // namespace quarnel
