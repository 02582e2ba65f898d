#pragma once

// The C-callable reading of one mail message (RFC 822 / MIME bytes) over
// GMime: the bytes are parsed once, everything the program needs is copied
// into one heap record (the handle), and the accessors answer from it.
//
// Which parts are bodies follows the body choice of RFC 8621 section 4.1.4;
// every other part is an attachment record (inline images and attached
// messages included). Texts are UTF-8; a text holding a NUL byte is absent.
//
// Pointers the accessors return are borrowed from the handle and stay valid
// until mail_message_free(). Every accessor answers null, 0 or INT64_MIN for
// a null handle or an index at or beyond the count. A handle belongs to one
// thread at a time; separate handles may be used on separate threads.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mail_message mail_message;

mail_message *mail_message_parse(const uint8_t *bytes, size_t length);

const char *mail_message_subject(const mail_message *handle);
const char *mail_message_message_id(const mail_message *handle);
const char *mail_message_body_plain(const mail_message *handle);
const char *mail_message_body_html(const mail_message *handle);
// Seconds since 1970-01-01 00:00 UTC; INT64_MIN without a usable date.
int64_t mail_message_date(const mail_message *handle);

size_t mail_message_attachment_count(const mail_message *handle);
const char *mail_message_attachment_file_name(const mail_message *handle, size_t index);
const char *mail_message_attachment_content_type(const mail_message *handle, size_t index);
const char *mail_message_attachment_content_id(const mail_message *handle, size_t index);
size_t mail_message_attachment_data_len(const mail_message *handle, size_t index);
const uint8_t *mail_message_attachment_data(const mail_message *handle, size_t index);

void mail_message_free(mail_message *handle);

#ifdef __cplusplus
}
#endif
