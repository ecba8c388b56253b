// The eight snapshot queries of HomeFeed, one row of a table each.
#include "engine/feed_tables.hpp"
#include "engine/snapshot_query.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"

namespace velmora::homefeed {

namespace {

// Each row becomes one Python method: def_queries registers it, and a call lands in query(), which
// turns the row into a request for engine::run_snapshot_query. The second field is a DataKind that
// selects both the kKinds row and the query lane. The response names are classes that homerecs
// defines, and the text before the flag is the first column of the record: commodityid, but
// index_kind for k060, whose DIndexData has no commodityid.
const engine::FeedQuery kQueries[] = {
    {"query_tick_data_trade",
     k020,
     nullptr,
     {"query_tickdatatrade productid", " end response", "query_tickdatatrade -timeout",
      "query_tickdatatrade -Exception ", "DTickDataTradeResponse", "commodityid", false},
     "## 查詢成交價量\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 "
     "DTickDataTradeResponse。"},
    {"query_tick_data_high_low",
     k021,
     nullptr,
     {"query_tickdatahighlow productid", " response", "query_tickdatahighlow -timeout",
      "query_tickdatahighlow -Exception ", "DTickDataHighLowResponse", "commodityid", false},
     "## 查詢最高最低價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 "
     "DTickDataHighLowResponse。"},
    {"query_tick_data_before_trade",
     k022,
     nullptr,
     {"query_tickdatabeforetrade productid", " response", "query_tickdatabeforetrade -timeout",
      "query_tickdatabeforetrade -Exception ", "DTickDataBeforeTradeResponse", "commodityid", false},
     "## 查詢試撮成交價量\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n"
     "回傳 DTickDataBeforeTradeResponse。"},
    {"query_tick_data_open",
     k023,
     nullptr,
     {"query_tickdataopen productid", " response", "query_tickdataopen -timeout",
      "query_tickdataopen -Exception ", "DTickDataOpenResponse", "commodityid", false},
     "## 查詢開盤價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 DTickDataOpenResponse。"},
    {"query_index_data",
     k060,
     nullptr,
     {"query_indexdata productid", " response", "query_indexdata -timeout", "query_indexdata -Exception ",
      "DIndexDataResponse", "index_kind", false},
     "## 查詢現貨價格\n\n| 參數 | 說明 |\n|---|---|\n| productid | 指數代碼 |\n\n回傳 DIndexDataResponse。"},
    {"query_tick_data_bid_offer",
     k080,
     nullptr,
     {"query_tickdatabidoffer productid", " response", "query_tickdatabidoffer -timeout",
      "query_tickdatabidoffer -Exception ", "DTickDataBidOfferResponse", "commodityid", true},
     "## 查詢最佳五檔\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 "
     "DTickDataBidOfferResponse。"},
    {"query_tick_data_before_bid_offer",
     k082,
     nullptr,
     {"query_tickdatabeforebidoffer productid", " response", "query_tickdatabeforebidoffer -timeout",
      "query_tickdatabeforebidoffer -Exception ", "DTickDataBeforeBidOfferResponse", "commodityid", false},
     "## 查詢試撮最佳五檔\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n"
     "回傳 DTickDataBeforeBidOfferResponse。"},
    {"query_tick_data_settle",
     k072,
     nullptr,
     {"query_tick_data_settle productid", " response", "query_tick_data_settle -timeout",
      "query_tick_data_settle -Exception ", "DTickDataSettleResponse", "commodityid", false},
     "## 查詢收盤行情 (含結算價及未平倉合約數)\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n"
     "回傳 DTickDataSettleResponse。"},
};

// Gathers what the engine needs for one snapshot: where the reply arrives, how to build the frame
// and which argument texts to report.
nb::object query(nb::handle self, const engine::FeedQuery& q, nb::handle given) {
    nb::object productid = py::text_as_given(given);
    const KindRow& kind = kKinds[q.what];
    // Captures the locals by reference, so it is usable only while this call of query() is
    // running.
    auto request = [&] {
        nb::object productkind = module().attr("Common").attr("get_productkind")(productid);
        // A kind without an X code never asks is_x_product and sends its plain code. The same flag
        // picks the code and goes into the frame, so the two cannot disagree.
        bool x = kind.x_code() && is_x_product(productid);
        nb::object head = module().attr("QuoteSpec").attr("HEAD_QUERY");
        return request_frame(self, head, x ? kind.x_code() : kind.code, productkind, productid, x);
    };
    HomeFeed& feed = feed_of(self);
    // The lane is taken by kind, so k020 and k021 queries use different lanes. feed.sink is
    // dereferenced here, so it must be set before the first query, and delivering_here() is
    // evaluated on the calling thread before the engine starts.
    engine::QueryTarget target{self,
                               module(),
                               kind.quote.queue,
                               feed.lanes[q.what],
                               feed.sessions,
                               feed.connections,
                               feed.sink->delivering_here()};
    // A named local rather than a temporary, so the array outlives the engine call that receives
    // the hooks.
    const py::TextArgument texts[] = {{"productid", productid}};
    engine::QueryHooks hooks;
    hooks.texts = texts;
    return engine::run_snapshot_query(target, q.query, productid, request, hooks);
}

}  // namespace

void def_queries(engine::ClientClass<HomeFeed>& cls) {
    // The lambda keeps a reference to the table row, not a copy. That holds after the loop because
    // kQueries has static storage; a local table would leave the methods with dangling references.
    for (const engine::FeedQuery& q : kQueries)
        cls.def(
            q.name, [&q](nb::handle self, nb::handle productid) { return query(self, q, productid); },
            nb::arg("productid"), q.doc);
}

}  // namespace velmora::homefeed
