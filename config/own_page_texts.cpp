#include "own_page_texts.hpp"

namespace vimel {
namespace {

// Raw literals: the formatter keeps re-breaking long Persian literals otherwise.
shell::OwnPageLanguage persian() {
  shell::OwnPageLanguage fa;
  fa.tag = "fa";
  fa.direction = shell::TextDirection::kRightToLeft;
  fa.offline = {
      "اتصال به اینترنت برقرار نیست",
      R"(این رایانه به شبکه وصل نیست. وقتی اتصال برقرار شود، صفحه خودبه‌خود دوباره باز می‌شود.)"};
  fa.host_not_found = {"نشانی پیدا نشد",
                       R"(نشانی {host} پیدا نشد. اتصال اینترنت را بررسی کنید و دوباره تلاش کنید.)"};
  fa.refused = {"اتصال پذیرفته نشد",
                R"({host} اتصال را نپذیرفت. شاید سرور برای مدتی در دسترس نباشد.)"};
  fa.timed_out = {"سرور پاسخ نداد", R"({host} در زمان مقرر پاسخ نداد. کمی بعد دوباره تلاش کنید.)"};
  fa.untrusted = {
      "اتصال امن برقرار نشد",
      R"(گواهی امنیتی {host} پذیرفتنی نیست، پس این صفحه باز نشد تا اطلاعات شما در امان بماند. اگر مشکل ادامه داشت، به پشتیبانی خبر دهید.)"};
  fa.load_failed = {"صفحه باز نشد", R"(بارگیری {host} انجام نشد. دوباره تلاش کنید.)"};
  fa.web_process_ended = {
      "صفحه از کار افتاد",
      R"(بخشی از برنامه که صفحه را نشان می‌دهد در کمتر از یک دقیقه دو بار از کار افتاد. برای بارگیری دوباره دکمه را بزنید.)"};
  fa.retry = "تلاش دوباره";
  fa.reload = "بارگیری دوباره";
  return fa;
}

shell::OwnPageLanguage english() {
  shell::OwnPageLanguage en;
  en.tag = "en";
  en.direction = shell::TextDirection::kLeftToRight;
  en.offline = {"No internet connection",
                "This computer is not connected to a network. The page opens again by itself when "
                "the connection is back."};
  en.host_not_found = {
      "Server not found",
      "The address {host} could not be found. Check the internet connection and try again."};
  en.refused = {"Connection refused",
                "{host} refused the connection. The server may be unavailable for a while."};
  en.timed_out = {"The connection timed out",
                  "{host} took too long to answer. Try again in a moment."};
  en.untrusted = {"Secure connection failed",
                  "The security certificate of {host} cannot be trusted, so the page was not "
                  "opened, to keep your data safe. If this goes on, tell the support team."};
  en.load_failed = {"The page could not be loaded", "Loading {host} failed. Try again."};
  en.web_process_ended = {
      "The page stopped working",
      "The part of the program that shows the page stopped twice within a minute. Press Reload "
      "to load the page again."};
  en.retry = "Retry";
  en.reload = "Reload";
  return en;
}

}  // namespace

shell::OwnPageTexts own_page_texts() {
  shell::OwnPageTexts texts;
  texts.languages = {persian(), english()};
  return texts;
}

}  // namespace vimel
