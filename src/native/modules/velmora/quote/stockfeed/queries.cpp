// The eight snapshot queries of StockFeed, one row of a table each.
#include <deque>
#include <string>

#include "engine/snapshot_query.hpp"
#include "modules/velmora/quote/stockfeed/feed.hpp"

namespace velmora::stockfeed {

namespace {

struct QueryRow {
    const char* name;
    const char* transcode;  // member of StockFeedSpec.TransCode
    Queue queue;
    engine::SnapshotQuery query;
    // Help text: title, what `data` holds, its record, the code of the example.
    const char *title, *data, *record, *example;
};

// The log and report texts all begin with the operation's name.
// A reply that could not be read arrives as an empty answer: the query still
// waits for a record, and ends with its time-out when none comes.
#define STOCK_QUERY(name, response, product)                                                      \
    {name " item", "  response", name " -timeout", name " -Exception ", response, product, false, \
     " begin",     false}

const QueryRow kQueries[] = {
    {"query_base_data", "Data01", kBaseQueue,
     STOCK_QUERY("query_base_data", "BaseDataResponse", "stock_code"), "查詢普通個股基本資料", "基本資料物件",
     "BaseData", "2330"},
    {"query_tick_data", "Data06", kTickQueue,
     STOCK_QUERY("query_tick_data", "TickDataResponse", "stock_code"), "查詢最後普通股競價交易即時行情資訊",
     "即時行情資訊", "TickData", "2330"},
    {"query_tick_open_close", "Data12", kTickOpenCloseQueue,
     STOCK_QUERY("query_tick_open_close", "TickDataOpenCloseResponse", "stock_code"),
     "查詢最後普通股競價交易開(收)盤價資料資訊", "開(收)盤價資料資訊", "TickDataOpenClose", "2330"},
    {"query_otc_base_data", "OTC_Data01", kOtcBaseQueue,
     STOCK_QUERY("query_otc_base_data", "OTCBaseDataResponse", "stock_code"), "查詢otc普通個股基本資料",
     "otc普通個股基本資料", "OTCBaseData", "5483"},
    {"query_otc_tick_data", "OTC_Data06", kTickQueue,
     STOCK_QUERY("query_otc_tick_data", "TickDataResponse", "stock_code"),
     "查詢otc最後普通股競價交易即時行情資訊", "即時行情資訊", "TickData", "5483"},
    {"query_otc_tick_open_close", "OTC_Data11", kTickOpenCloseQueue,
     STOCK_QUERY("query_otc_tick_open_close", "TickDataOpenCloseResponse", "stock_code"),
     "查詢otc最後普通股競價交易開(收)盤價資料資訊", "開(收)盤價資料資訊", "TickDataOpenClose", "5483"},
    {"query_index_data", "Data10", kIndexQueue,
     STOCK_QUERY("query_index_data", "IndexDataResponse", "index_code"), "查詢最後指數資料資訊",
     "最後指數資料資訊", "IndexData", "IX0001"},
    {"query_otc_index_data", "OTC_Data12", kIndexQueue,
     STOCK_QUERY("query_otc_index_data", "IndexDataResponse", "index_code"), "查詢最後櫃買指數資料資訊",
     "最後指數資料資訊", "IndexData", "IX0043"},
};

#undef STOCK_QUERY

std::string help_text(const QueryRow& q) {
    return std::string("## ") + q.title +
           "\n\n| 參數 | 型別 | 說明 |\n|---|---|---|\n| item | str | 股票代碼 |\n\n"
           "| 回傳 | 型別 | 說明 |\n|---|---|---|\n| ok | bool | 是否成功 |\n| error | str | 錯誤訊息 |\n| "
           "data | " +
           q.record + " | " + q.data + " |\n\n```python\nresponse = stockfeed." + q.name + "(\"" + q.example +
           "\")\nprint(response.ok, response.error, response.data)\n```";
}

nb::object query(nb::handle self, const QueryRow& q, nb::handle item) {
    auto request = [&] { return request_frame(self, "HEAD_QUERY", q.transcode, item); };
    StockFeed& feed = feed_of(self);
    engine::QueryTarget target{self,
                               module(),
                               kQueueNames[q.queue],
                               feed.lanes[q.queue],
                               feed.connections,
                               feed.sink->delivering_here()};
    return engine::run_snapshot_query(target, q.query, item, request);
}

}  // namespace

void def_queries(engine::ClientClass<StockFeed>& cls) {
    static std::deque<std::string> docs;  // the class keeps pointers to them
    for (const QueryRow& q : kQueries)
        cls.def(
            q.name, [&q](nb::handle self, nb::handle item) { return query(self, q, item); },
            nb::arg("item").none(), docs.emplace_back(help_text(q)).c_str());
}

}  // namespace velmora::stockfeed
