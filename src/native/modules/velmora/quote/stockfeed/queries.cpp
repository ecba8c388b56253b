// The eight snapshot queries of StockFeed, one row of a table each.
#include "engine/feed_tables.hpp"
#include "engine/snapshot_query.hpp"
#include "modules/velmora/quote/stockfeed/feed.hpp"

namespace velmora::stockfeed {

namespace {

// The log and report texts all begin with the operation's name.
// A reply that could not be read arrives as an empty answer: the query still
// waits for a record, and ends with its time-out when none comes.
#define STOCK_QUERY(name, response, product)                                                      \
    {name " item", "  response", name " -timeout", name " -Exception ", response, product, false, \
     " begin",     false}

// Help text: title, what `data` holds, its record, the code of the example.
#define STOCK_QUERY_DOC(name, title, data, record, example)                                                \
    "## " title                                                                                            \
    "\n\n| 參數 | 型別 | 說明 |\n|---|---|---|\n| item | str | 股票代碼 |\n\n"                             \
    "| 回傳 | 型別 | 說明 |\n|---|---|---|\n| ok | bool | 是否成功 |\n| error | str | 錯誤訊息 |\n| data " \
    "| " record " | " data " |\n\n```python\nresponse = stockfeed." name "(\"" example                     \
    "\")\nprint(response.ok, response.error, response.data)\n```"

#define STOCK_QUERY_ROW(name, transcode, queue, response, product, title, data, record, example) \
    {name, queue, transcode, STOCK_QUERY(name, response, product),                               \
     STOCK_QUERY_DOC(name, title, data, record, example)}

// The request's code is a member of StockFeedSpec.TransCode; the queue is the lane.
const engine::FeedQuery kQueries[] = {
    STOCK_QUERY_ROW("query_base_data", "Data01", kBaseQueue, "BaseDataResponse", "stock_code",
                    "查詢普通個股基本資料", "基本資料物件", "BaseData", "2330"),
    STOCK_QUERY_ROW("query_tick_data", "Data06", kTickQueue, "TickDataResponse", "stock_code",
                    "查詢最後普通股競價交易即時行情資訊", "即時行情資訊", "TickData", "2330"),
    STOCK_QUERY_ROW("query_tick_open_close", "Data12", kTickOpenCloseQueue, "TickDataOpenCloseResponse",
                    "stock_code", "查詢最後普通股競價交易開(收)盤價資料資訊", "開(收)盤價資料資訊",
                    "TickDataOpenClose", "2330"),
    STOCK_QUERY_ROW("query_otc_base_data", "OTC_Data01", kOtcBaseQueue, "OTCBaseDataResponse", "stock_code",
                    "查詢otc普通個股基本資料", "otc普通個股基本資料", "OTCBaseData", "5483"),
    STOCK_QUERY_ROW("query_otc_tick_data", "OTC_Data06", kTickQueue, "TickDataResponse", "stock_code",
                    "查詢otc最後普通股競價交易即時行情資訊", "即時行情資訊", "TickData", "5483"),
    STOCK_QUERY_ROW("query_otc_tick_open_close", "OTC_Data11", kTickOpenCloseQueue,
                    "TickDataOpenCloseResponse", "stock_code", "查詢otc最後普通股競價交易開(收)盤價資料資訊",
                    "開(收)盤價資料資訊", "TickDataOpenClose", "5483"),
    STOCK_QUERY_ROW("query_index_data", "Data10", kIndexQueue, "IndexDataResponse", "index_code",
                    "查詢最後指數資料資訊", "最後指數資料資訊", "IndexData", "IX0001"),
    STOCK_QUERY_ROW("query_otc_index_data", "OTC_Data12", kIndexQueue, "IndexDataResponse", "index_code",
                    "查詢最後櫃買指數資料資訊", "最後指數資料資訊", "IndexData", "IX0043"),
};

#undef STOCK_QUERY_ROW
#undef STOCK_QUERY_DOC
#undef STOCK_QUERY

nb::object query(nb::handle self, const engine::FeedQuery& q, nb::handle given) {
    nb::object item = py::text_as_given(given);
    auto request = [&] { return request_frame(self, "HEAD_QUERY", q.code, item); };
    StockFeed& feed = feed_of(self);
    engine::QueryTarget target{
        self,          module(),         kQueueNames[q.what],         feed.lanes[q.what],
        feed.sessions, feed.connections, feed.sink->delivering_here()};
    const py::TextArgument texts[] = {{"item", item}};
    engine::QueryHooks hooks;
    hooks.texts = texts;
    return engine::run_snapshot_query(target, q.query, item, request, hooks);
}

}  // namespace

void def_queries(engine::ClientClass<StockFeed>& cls) {
    for (const engine::FeedQuery& q : kQueries)
        cls.def(
            q.name, [&q](nb::handle self, nb::handle item) { return query(self, q, item); },
            nb::arg("item").none(), q.doc);
}

}  // namespace velmora::stockfeed
