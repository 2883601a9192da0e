#include "engine/stages/picture_stage.h"

#include <filesystem>
#include <string>

#include "config/platform_paths.h"
#include "engine/package_writer.h"
#include "engine/stages/description_stage.h"
#include "engine/stages/description_texts.h"
#include "net/com_http.h"
#include "net/request_events.h"
#include "net/timed_request.h"
#include "text/ini_profile.h"
#include "text/regex.h"
#include "text/time_text.h"

namespace shelf {

namespace {

namespace dt = description_texts;

Text number(int value) { return std::to_string(value); }

/// Time text + " 线程：" + n: the start of every line of this stage.
Text line_start(const StageContext& context) {
    return log_time_text(context.clock()) + " " + Text(dt::THREAD) +
           number(context.worker_number());
}

Text item_of_total(const StageContext& context) {
    return number(context.item_number()) + "/" + number(context.total_count());
}

/// " 线程：n  第:k/N" + `what` + `tail`.
Text item_line(const StageContext& context, std::string_view what, const Text& tail) {
    return line_start(context) + Text(dt::ITEM_NUMBER) + item_of_total(context) + Text(what) +
           tail + "\r\n";
}

/// Writes a picture file whole; a file that cannot be written is reported and counted as a
/// failed picture, not skipped over. True when written.
bool write_picture(StageContext& context, const Text& full_path, std::string_view body) {
    if (write_file_atomic(path_from_text(full_path), body, WriteDurability::unsynced)) return true;
    context.log_line(item_line(context, dt::PICTURE_NOT_WRITTEN, full_path));
    context.count_failed_picture();
    return false;
}

/// What is written for one downloaded picture.
struct FinishedPicture {
    Bytes bytes;
    bool processed = false;
    bool left_out = false;  ///< a description picture below the least side
};

/// The picture stage proper: the downloaded bytes through the worker's processor. A picture it
/// cannot decode is written as downloaded, and the line names it.
FinishedPicture finish_picture(StageContext& context, PictureProcessor* processor, Bytes body,
                               PictureRole role, const Text& address) {
    FinishedPicture done;
    if (processor) {
        ProcessedPicture result = processor->process(body, role);
        switch (result.outcome) {
            case PictureOutcome::processed:
                done.bytes = std::move(result.bytes);
                done.processed = true;
                return done;
            case PictureOutcome::left_out:
                done.left_out = true;
                return done;
            case PictureOutcome::undecodable:
                context.log_line(item_line(context, dt::PICTURE_NOT_DECODED, address));
                break;
            case PictureOutcome::unchanged:
            case PictureOutcome::animated:
                break;
        }
    }
    done.bytes = std::move(body);
    return done;
}

/// Writes a picture whose entry or reference will be `value` (a .tbi name, or a full path)
/// into `full_path`, or finds the package's file with the same bytes when identical pictures
/// are stored once. Returns the value to refer to, or empty when nothing could be written.
/// The map only learns of written files, so a shared value always names a file that is there.
Text store_picture(StageContext& context, std::string_view kind, const Text& value,
                   const Text& full_path, std::string_view bytes) {
    const PictureSettings& settings = context.options().pictures;
    if (!settings.active || !settings.dedupe)
        return write_picture(context, full_path, bytes) ? value : Text();
    const Text key = Text(kind) + md5_hex(bytes) + ":" + number(static_cast<int>(bytes.size()));
    if (Text known = context.stored_picture(key); !known.empty()) return known;
    if (!write_picture(context, full_path, bytes)) return {};
    Text owner = context.store_picture_once(key, value);
    if (owner != value) {
        // Another worker stored the same bytes at the same moment: keep one file.
        std::error_code ignored;
        std::filesystem::remove(path_from_text(full_path), ignored);
    }
    return owner;
}

/// A reply that may be kept as a picture: a 2xx status and bytes that begin with a picture
/// signature (error pages often come whole, with a status that says what they are).
bool is_picture_reply(int status, std::string_view body) {
    return status >= 200 && status < 300 && has_picture_signature(body);
}

/// Makes the package's picture folder again when it has gone while the job runs (removed by
/// hand, a drive taken away), and says so: pictures of earlier items that were in it are lost.
void keep_picture_folder(StageContext& context) {
    const Text folder = context.save_target().picture_folder();
    const std::filesystem::path path = path_from_text(folder);
    std::error_code ec;
    // Something else in its place is left alone: the writes report their failures.
    if (folder.empty() || std::filesystem::exists(path, ec) || ec) return;
    if (std::filesystem::create_directories(path, ec) && !ec)
        context.log_line(item_line(context, dt::PICTURE_FOLDER_MADE_AGAIN, folder));
}

HttpRequest get_request(const StageContext& context, const Text& url, int timeout_seconds) {
    HttpRequest request;
    request.url = url;
    request.cancel = context.cancel_token();
    request.timeout_seconds = timeout_seconds;
    request.reply_kind = ReplyKind::picture;
    return request;
}

/// Downloads one main or sales-value picture named `name` into `folder` and keeps it only when
/// the reply is a picture and the file is written. Anything else is a failed picture: no file
/// (an empty download or an error page never becomes one), a line with the address, and the
/// count. Returns the name the entry uses (another one when the package holds the same
/// picture already), or empty when nothing was kept. A halted job's cancelled download is
/// neither reported nor counted.
Text keep_tbi_picture(StageContext& context, const Text& folder, const Text& name,
                      const Text& address, int timeout_seconds, PictureRole role,
                      PictureProcessor* processor) {
    HttpResponse reply;
    Bytes body = timed_request(get_request(context, address, timeout_seconds), &reply);
    if (body.empty()) {
        if (context.halted()) return {};
        context.log_line(item_line(context, dt::PICTURE_NOT_DOWNLOADED, address));
        context.count_failed_picture();
        return {};
    }
    if (!is_picture_reply(reply.status_code, body)) {
        context.log_line(item_line(context, dt::PICTURE_NOT_A_PICTURE,
                                   number(reply.status_code) + Text(dt::PICTURE_NOT_KEPT) +
                                       address));
        context.count_failed_picture();
        return {};
    }
    const FinishedPicture done = finish_picture(context, processor, std::move(body), role, address);
    return store_picture(context, "tbi:", name, folder + name + ".tbi", done.bytes);
}

struct Download {
    Bytes body;
    Text name;
    int status = 0;

    /// The download check: a picture reply whose body passes the content check.
    bool good() const { return is_picture_reply(status, body) && is_good_download(body); }
};

/// One download of a description picture: through the plain client first, and once more
/// through the timed request when the first reply was not recognised (its body not typed as
/// one of the three-letter types, or an error status). False when the job was halted.
bool download_description_picture(StageContext& context, const Text& address, int timeout_seconds,
                                  Download& out) {
    const HttpRequest request =
        get_request(context, "http://" + replace_all(address, "amp;", ""), timeout_seconds);
    if (!context.checkpoint()) return false;
    HttpResponse reply;
    out.body = fetch_simple(request, &reply);
    out.status = reply.status_code;
    out.name = description_picture_name(address, out.body);
    if (out.name.size() > 20 || !is_picture_reply(out.status, out.body)) {
        if (!context.checkpoint()) return false;
        out.body = timed_request(request, &reply);
        out.status = reply.status_code;
        out.name = description_picture_name(address, out.body);
    }
    return true;
}

struct PicturePass {
    Text& text;
    std::string_view pattern;
    bool file_form;   ///< the description refers by file address, the mobile one by path
    bool background;  ///< the background pass, which also reports a failed retry
    int timeout_seconds;
    PictureProcessor* processor;
    int* left_out;  ///< description pictures left out so far (this item)
};

/// One pass over one text: every picture address the pattern finds (all found at the start)
/// downloaded and the text rewritten. False when the job was halted.
bool run_picture_pass(StageContext& context, const PicturePass& pass, const Text& folder) {
    RegexSearch search;
    // The pattern as one group more: group 1 is the whole element, left out whole when its
    // picture is too small to be one.
    search.search("(" + Text(pass.pattern) + ")", pass.text);
    const int count = search.match_count();
    if (count == 0) return true;
    std::vector<Text> elements;
    std::vector<Text> addresses;
    for (int i = 1; i <= count; ++i) {
        elements.push_back(search.submatch_text(i, 1));
        addresses.push_back(search.submatch_text(i, 2));
    }

    // Only the title folder is made here: a picture folder that has gone is made again, and
    // reported, by keep_picture_folder alone.
    std::error_code missing_parent;
    if (folder == context.save_target().picture_folder()) {
        keep_picture_folder(context);
    } else if (!std::filesystem::create_directory(path_from_text(folder), missing_parent) &&
               missing_parent) {
        keep_picture_folder(context);
        std::error_code ignored;
        std::filesystem::create_directory(path_from_text(folder), ignored);
    }

    const PictureFailurePolicy policy = context.options().picture_failure_policy;
    const Text of_count = "/" + number(count);
    for (int i = 1; i <= count; ++i) {
        const Text& address = addresses[static_cast<std::size_t>(i - 1)];
        const Text remote = "http://" + address;
        const Text position = number(i) + of_count;
        context.log_line(line_start(context) + Text(dt::DOWNLOADING_PICTURE) +
                         item_of_total(context) + Text(dt::DESCRIPTION_PICTURE) + position +
                         "\r\n");

        Download download;
        if (!download_description_picture(context, address, pass.timeout_seconds, download))
            return false;
        // A picture that cannot be written keeps its remote address: no reference to a file
        // that is not there.
        auto succeed = [&] {
            const FinishedPicture done = finish_picture(context, pass.processor, download.body,
                                                        PictureRole::description, remote);
            if (done.left_out) {
                const Text& element = elements[static_cast<std::size_t>(i - 1)];
                const Text without = replace_all(pass.text, element, "");
                // An element an earlier replacement changed still loses its address.
                pass.text = without != pass.text ? without : replace_all(pass.text, remote, "", true);
                context.count_left_out_picture();
                ++*pass.left_out;
                return;
            }
            const Text name =
                done.processed ? description_picture_name(address, done.bytes) : download.name;
            const Text stored =
                store_picture(context, "desc:", folder + name, folder + name, done.bytes);
            if (stored.empty()) return;
            pass.text = replace_all(pass.text, remote,
                                    pass.file_form ? file_address(stored) : stored, true);
        };
        auto remove = [&] { pass.text = replace_all(pass.text, remote, "", true); };

        if (download.good()) {
            succeed();
            continue;
        }
        switch (policy) {
            case PictureFailurePolicy::none:
            case PictureFailurePolicy::keep:
                break;
            case PictureFailurePolicy::delete_picture:
                remove();
                context.log_line(item_line(context, dt::PICTURE_DELETED, position));
                break;
            case PictureFailurePolicy::retry_then_delete:
                context.log_line(item_line(context, dt::PICTURE_RETRYING, position));
                if (!download_description_picture(context, address, pass.timeout_seconds, download))
                    return false;
                if (download.good()) {
                    succeed();
                    break;
                }
                remove();
                if (pass.background)
                    context.log_line(item_line(context, dt::PICTURE_RETRY_FAILED, position));
                break;
        }
    }
    return true;
}

/// The name test of the .tbi pictures: a name the item already uses, or a file that is
/// already there, is not taken again.
auto tbi_name_taken(const ItemRecord& record, const Text& picture_folder) {
    return [&record, picture_folder](const Text& name) {
        if (contains_text(record.picture_entries, name)) return true;
        std::error_code ignored;
        return std::filesystem::exists(path_from_text(picture_folder + name + ".tbi"), ignored);
    };
}

/// " 线程：n" + `start` + k/N + `tail` (the opening and closing lines of the .tbi downloads).
Text item_stage_line(const StageContext& context, std::string_view start, std::string_view tail) {
    return line_start(context) + Text(start) + item_of_total(context) + Text(tail);
}

/// The closing line of the .tbi downloads. A stage that got nothing (no item page to take
/// addresses from, or not one picture of several kept) says so with the cause rather than
/// claiming success: the requests' failure (the proxy's when it was the proxy), else why the
/// item page is missing, else that no picture was kept.
Text tbi_closing_line(const StageContext& context, const ItemWork& work, std::string_view tail,
                      int count, int kept, const RequestFailureWatch& watch) {
    if (!work.item_source.empty() && (count == 0 || kept > 0))
        return item_stage_line(context, dt::DOWNLOAD_DONE, tail);
    Text cause;
    if (const RequestFailure* failure = watch.telling_failure()) {
        cause = failure->cause_text;
    } else if (work.item_source.empty()) {
        cause = work.failure_reason.empty() ? Text(dt::CAUSE_NO_ITEM_PAGE) : work.failure_reason;
    } else {
        cause = Text(dt::CAUSE_NO_PICTURE_KEPT);
    }
    return item_stage_line(context, dt::DOWNLOAD_MISSING, "") + tail_with_cause(tail, cause);
}

}  // namespace

void localize_description_pictures(StageContext& context, ItemWork& work,
                                   int request_timeout_seconds, PictureProcessor* processor) {
    ItemRecord& record = work.record;
    keep_picture_folder(context);
    const Text folder =
        description_picture_folder(context.save_target().picture_folder(), record.title);
    // The three passes, in this order; a picture already replaced in the first is no longer
    // found by the third.
    int left_out = 0;
    const PicturePass passes[] = {
        {record.description, "<IMG .*?src=\"\"http://(.*?)\".*?>", true, false,
         request_timeout_seconds, processor, &left_out},
        {record.wireless_description, "\\<img\\>http://(.*?)\\<\\/img\\>", false, false,
         request_timeout_seconds, processor, &left_out},
        {record.description, "background=\"\"http://(.*?)\"\"", true, true,
         request_timeout_seconds, processor, &left_out},
    };
    for (const PicturePass& pass : passes) {
        if (!run_picture_pass(context, pass, folder)) return;
    }
    if (left_out > 0) {
        context.log_line(item_line(context, dt::ITEM_AND_SPACE,
                                   number(left_out) + Text(dt::PICTURES_LEFT_OUT)));
    }
}

void download_main_pictures(StageContext& context, ItemWork& work, int request_timeout_seconds,
                            PictureProcessor* processor) {
    ItemRecord& record = work.record;
    record.picture_entries.clear();
    context.log_line(item_stage_line(context, dt::START_DOWNLOAD, dt::MAIN_PICTURES_TAIL));
    keep_picture_folder(context);

    const RequestFailureWatch watch;
    const Text folder = context.save_target().picture_folder();
    const PackageFormat format = context.options().package_format;
    const std::vector<Text> addresses = main_picture_addresses(work.item_source, record.is_mall);
    PictureNamer namer(context.clock(), record.title, record.item_id,
                       tbi_name_taken(record, folder));
    const int count = static_cast<int>(addresses.size());
    // The kept pictures are numbered without gaps: the first one kept leads.
    int kept = 0;
    for (int i = 1; i <= count; ++i) {
        context.log_line(line_start(context) + Text(dt::DOWNLOADING) + number(i) + "/" +
                         number(count) + Text(dt::MAIN_PICTURE_TAIL));
        const Text name = namer.next();
        if (!context.checkpoint()) return;
        const Text address = "http:" + addresses[static_cast<std::size_t>(i - 1)];
        const Text kept_name = keep_tbi_picture(context, folder, name, address,
                                                request_timeout_seconds, PictureRole::main,
                                                processor);
        if (!kept_name.empty()) record.picture_entries += main_picture_entry(kept_name, kept++, format);
    }
    context.log_line(tbi_closing_line(context, work, dt::MAIN_PICTURES_TAIL, count, kept, watch));
}

void download_sales_value_pictures(StageContext& context, ItemWork& work,
                                   int request_timeout_seconds, PictureProcessor* processor) {
    ItemRecord& record = work.record;
    context.log_line(item_stage_line(context, dt::START_DOWNLOAD, dt::SALES_PICTURES_TAIL));
    keep_picture_folder(context);

    const RequestFailureWatch watch;
    const Text folder = context.save_target().picture_folder();
    // The 4.X/5.X radio buttons as they stand, not the saved format.
    const PackageFormat format = context.options().selected_format;
    const std::vector<SalesValuePicture> pictures = sales_value_pictures(work.item_source);
    PictureNamer namer(context.clock(), record.title, record.item_id,
                       tbi_name_taken(record, folder));
    const int count = static_cast<int>(pictures.size());
    int kept = 0;
    for (int i = 1; i <= count; ++i) {
        const SalesValuePicture& picture = pictures[static_cast<std::size_t>(i - 1)];
        context.log_line(line_start(context) + Text(dt::DOWNLOADING) + number(i) + "/" +
                         number(count) + Text(dt::SALES_PICTURE_TAIL));
        const Text name = namer.next();
        if (!context.checkpoint()) return;
        const Text address = "http:" + picture.address;
        const Text kept_name = keep_tbi_picture(context, folder, name, address,
                                                request_timeout_seconds, PictureRole::sales_value,
                                                processor);
        if (!kept_name.empty()) {
            record.picture_entries +=
                sales_value_picture_entry(kept_name, picture.value_pair, format);
            ++kept;
        }
    }
    context.log_line(tbi_closing_line(context, work, dt::SALES_PICTURES_TAIL, count, kept, watch));
}

PictureProcessor* PictureWorkshop::for_item(StageContext& context) {
    const PictureSettings& settings = context.options().pictures;
    if (!settings.active) return nullptr;
    if (!processor_ || !(settings_ == settings)) {
        processor_ = make_picture_processor(settings);
        settings_ = settings;
        if (const Text problem = processor_->watermark_problem(); !problem.empty())
            context.log_line(item_line(context, dt::WATERMARK_NOT_READ, problem));
    }
    return processor_.get();
}

}  // namespace shelf
