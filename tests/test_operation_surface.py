"""Compiled operations present themselves as the interpreter's own functions do.

One row per operation of every module swept so far: its qualified name, the
signature `inspect` shows, and how its help text begins (None: it has none).
Each row is checked against a plain `def` with the same signature, so the
argument errors are compared word for word with the interpreter's own. A
module joins by adding its rows; a module with rows must list all of its
operations.
"""
import importlib
import inspect
import pickle
import pydoc
import typing
from typing import NamedTuple

import pytest


class Op(NamedTuple):
    module: str
    qualname: str
    signature: str
    doc_start: str | None


OPERATIONS = [
    # velmora.velmora
    Op('velmora.velmora', 'Velmora.login', '(self, url, userid, password, ca_path, ca_password)', '登入'),
    Op('velmora.velmora', 'Velmora.__init__', '(self)', None),
    Op('velmora.velmora', 'Velmora.logout', '(self)', '登出'),
    Op('velmora.velmora', 'Velmora.homedesk_on_error', '(self, error)', None),
    Op('velmora.velmora', 'Velmora.fardesk_on_error', '(self, error)', None),
    Op('velmora.velmora', 'Velmora.homefeed_on_error', '(self, error)', None),
    Op('velmora.velmora', 'Velmora.farfeed_on_error', '(self, error)', None),
    Op('velmora.velmora', 'Velmora.stockfeed_on_error', '(self, error)', None),
    Op('velmora.velmora', 'Velmora.homebook_on_error', '(self, error)', None),
    Op('velmora.velmora', 'Velmora.farbook_on_error', '(self, error)', None),
    Op('velmora.velmora', 'Velmora._ini_products', '(self)', None),
    Op('velmora.velmora', 'Velmora.get_domestic_products', '(self)', '取得內期商品檔'),
    Op('velmora.velmora', 'Velmora.get_foreign_products', '(self)', '取得外期商品檔'),
    Op('velmora.velmora', 'Velmora.get_exchanges', '(self)', '取得外期交易所'),
    Op('velmora.velmora', 'Velmora.get_domestic_contracts', '(self, symbol, type)', '取得內期合約檔'),
    Op('velmora.velmora', 'Velmora.get_foreign_contracts', '(self, exchange, symbol, type)', '取得外期商品檔'),
    Op('velmora.velmora', 'Velmora.get_accounts', '(self)', '取得交易帳號'),
    Op('velmora.velmora', 'Velmora._callback', '(self, callback, *args)', '引發註冊事件'),
    Op('velmora.velmora', 'parse_version', '(version_str)', None),
    Op('velmora.velmora', 'account.__init__', "(self, data: 'dict')", None),
    Op('velmora.velmora', 'UserSettings.__init__', "(self, data: 'dict')", None),
    # velmora.core.common
    Op('velmora.core.common', 'Common.get_productkind', '(productid)', None),
    Op('velmora.core.common', 'Common.parse_float', '(text)', None),
    Op('velmora.core.common', 'Common.parse_number', '(text)', None),
    Op('velmora.core.common', 'Common.check_symbol', '(exchange, symbol)', None),
    Op('velmora.core.common', 'Common.bit_array_to_shift_left', '(header_length, frame)', None),
    Op('velmora.core.common', 'Common.bit_array_to_shift_right', '(header_length, frame)', None),
    # velmora.core.framespec
    Op('velmora.core.framespec', 'Raw.get_body_len', '(buffer)', None),
    Op('velmora.core.framespec', 'ServiceSpec.connecting', '(userid)', None),
    Op('velmora.core.framespec', 'ServiceSpec.alive', '()', None),
    Op('velmora.core.framespec', 'ServiceSpec.msg', '(function, seq, body)', None),
    Op('velmora.core.framespec', 'QuoteSpec.connecting', '(userid)', None),
    Op('velmora.core.framespec', 'QuoteSpec.alive', '(userid)', None),
    Op('velmora.core.framespec', 'QuoteSpec.msg', '(systemcode, function, body)', None),
    Op('velmora.core.framespec', 'QuoteSpec.data', '(userid, format, type, productkind, productid)', None),
    Op('velmora.core.framespec', 'QuoteSpec.xdata', '(userid, format, type, productkind, productid)', None),
    Op('velmora.core.framespec', 'QuoteSpec.farrecs',
       '(userid, format, function, exchage, symbol, Ym, cp, strike)', None),
    Op('velmora.core.framespec', 'StockFeedSpec.connecting', '(userid)', None),
    Op('velmora.core.framespec', 'StockFeedSpec.alive', '(userid)', None),
    Op('velmora.core.framespec', 'StockFeedSpec.data', '(userid, format, transcode, product_id)', None),
    Op('velmora.core.framespec', 'Server.__init__', "(self, data: 'dict')", None),
    # velmora.core.limiter
    Op('velmora.core.limiter', 'Limiter.__init__', '(self, countm_max, minute_MAX)', None),
    Op('velmora.core.limiter', 'Limiter.check_count_by_minute', '(self)', 'True when one'),
    Op('velmora.core.limiter', 'Limiter.onTracem', '(self, message)', 'Writes `message` and'),
    # velmora.core.logger
    Op('velmora.core.logger', 'BackgroundLogger.__init__',
       "(self, folder, log_file_name='log.txt')", 'Opens `folder/log_file_name` for'),
    Op('velmora.core.logger', 'BackgroundLogger.log', '(self, message)', 'Appends one line:'),
    Op('velmora.core.logger', 'BackgroundLogger.close', '(self)', 'Writes what is'),
    # velmora.core.sign
    Op('velmora.core.sign', 'Sign.get_sign_error_msg', '(self, code)', None),
    Op('velmora.core.sign', 'Sign.sign', "(self, id, ori_data, cert, pincode) -> 'SignResponse'", None),
    # velmora.core.weblink
    Op('velmora.core.weblink', 'map_return_code_to_contents',
       '(return_code)', 'The message of an account-service return code, or "錯誤代碼" followed by the code.'),
    Op('velmora.core.weblink', 'WebLink.__init__', "(self, url, path, systemcode='API', timeout=30)", None),
    Op('velmora.core.weblink', 'WebLink.change_url', '(self, url)', None),
    Op('velmora.core.weblink', 'WebLink.connect_test', '(self)', None),
    Op('velmora.core.weblink', 'WebLink.query', '(self, fucntion, request)', None),
    Op('velmora.core.weblink', 'WebLink.post', '(self, route, data)', None),
    Op('velmora.core.weblink', 'WebLink.get', "(self, route, params=None, token='')", None),
    # velmora.core.streamlink
    Op('velmora.core.streamlink', '_LinkSocket.sendall', '(self, data)', 'Writes the whole'),
    Op('velmora.core.streamlink', '_LinkSocket.close', '(self)', None),
    Op('velmora.core.streamlink', '_LinkSocket.fileno', '(self)', None),
    Op('velmora.core.streamlink', '_LinkSocket.getblocking', '(self)', None),
    Op('velmora.core.streamlink', '_LinkSocket.gettimeout', '(self)', None),
    Op('velmora.core.streamlink', '_LinkSocket.getsockname', '(self)', None),
    Op('velmora.core.streamlink', '_LinkSocket.getpeername', '(self)', None),
    Op('velmora.core.streamlink', 'StreamLink.__init__',
       '(self, host, port, handshakebuffer=None, accepthead=None, alive_interval=30, '
       'reconnect_interval=5, on_connected=None, on_disonnected=None, on_alive=None, on_message=None, '
       'on_error=None)', None),
    Op('velmora.core.streamlink', 'StreamLink.connect', '(self)', 'Starts connecting on'),
    Op('velmora.core.streamlink', 'StreamLink.close', '(self)', 'Stops the link'),
    Op('velmora.core.streamlink', 'StreamLink._excetion_for_error', '(self, exception)', 'Reports a failed'),
    Op('velmora.core.streamlink', 'StreamLink._callback', '(self, callback, *args)', 'Calls callback(*args) when'),
    Op('velmora.core.streamlink', 'StreamLink.send', '(self, frame)', 'Writes one whole'),
    Op('velmora.core.streamlink', 'StreamLink._set_frame_sink', '(self, capsule, on_message)', 'Hands accepted frames'),
    # velmora.certkit.certkit
    Op('velmora.certkit.certkit', 'CertKit.sign_pkcs1',
       "(pfx_file: 'str', pfx_password: 'str', hash_algorithm: 'str', plaintext: 'str') -> 'str'", None),
    Op('velmora.certkit.certkit', 'CertKit.sign_pkcs7',
       "(pfx_file: 'str', pfx_password: 'str', hash_algorithm: 'str', plaintext: 'str', "
       "detached: 'bool' = False) -> 'str'", None),
    Op('velmora.certkit.certkit', 'CertKit.parse_cert',
       "(pfx_file: 'Optional[str]' = None, pfx_password: 'Optional[str]' = None, "
       "base64_cert: 'Optional[str]' = None) -> 'dict'", None),
    Op('velmora.certkit.certkit', 'CertKit.generate_key_pair', "(key_length: 'Optional[int]' = None) -> 'str'", None),
    Op('velmora.certkit.certkit', 'CertKit.generate_csr',
       "(key_length: 'Optional[int]' = None, hash_algorithm: 'Optional[str]' = None, "
       "subject: 'Optional[dict]' = None) -> 'str'", None),
    Op('velmora.certkit.certkit', 'CertKit.get_faultcode', "() -> 'int'", None),
    # velmora.certkit.certkitcore
    Op('velmora.certkit.certkitcore', 'CertKitCore.sign_pkcs1',
       '(pfx_file: str, pfx_password: str, hash_algorithm: str, plaintext: str) -> str', None),
    Op('velmora.certkit.certkitcore', 'CertKitCore.sign_pkcs7',
       '(pfx_file: str, pfx_password: str, hash_algorithm: str, plaintext: str, detached: bool = False) -> str', None),
    Op('velmora.certkit.certkitcore', 'CertKitCore.parse_cert',
       '(pfx_file: Optional[str] = None, pfx_password: Optional[str] = None, '
       'base64_cert: Optional[str] = None) -> dict', None),
    Op('velmora.certkit.certkitcore', 'CertKitCore.generate_key_pair',
       '(key_length: Optional[int] = None) -> str', None),
    Op('velmora.certkit.certkitcore', 'CertKitCore.generate_csr',
       '(key_length: Optional[int] = None, hash_algorithm: Optional[str] = None, '
       'subject: Optional[dict] = None) -> str', None),
    Op('velmora.certkit.certkitcore', 'CertKitCore.get_faultcode', '() -> int', None),
    # velmora.product.exchange
    Op('velmora.product.exchange', 'EXCHANGE.__init__', "(self, data: 'dict')", None),
    # velmora.product.farcontract
    Op('velmora.product.farcontract', 'FarContract.__init__', "(self, data: 'dict')", None),
    # velmora.product.farproduct
    Op('velmora.product.farproduct', 'FarProduct.__init__', "(self, data: 'dict')", None),
    # velmora.product.homecontract
    Op('velmora.product.homecontract', 'HomeContract.__init__', "(self, data: 'dict')", None),
    # velmora.product.homeproduct
    Op('velmora.product.homeproduct', 'HomeProduct.__init__', "(self, data: 'dict')", None),
    # velmora.product.q40
    Op('velmora.product.q40', 'Q40.__init__', "(self, data: 'dict')", None),
    # velmora.product.q41
    Op('velmora.product.q41', 'Q41.__init__', "(self, data: 'dict')", None),
    # velmora.product.tickerdeal
    Op('velmora.product.tickerdeal', 'TICKERDEAL.__init__', "(self, data: 'dict')", None),
    # velmora.product.tickerinfo
    Op('velmora.product.tickerinfo', 'TICKERINFO.__init__', "(self, data: 'dict')", None),
    # velmora.account.homerecs
    Op('velmora.account.homerecs', 'DMargin.__init__', '(self, row)', None),
    Op('velmora.account.homerecs', 'DPosition.__init__', '(self, row)', None),
    Op('velmora.account.homerecs', 'DUnliquidation.__init__', '(self, row)', None),
    # velmora.account.farrecs
    Op('velmora.account.farrecs', 'FMargin.__init__', '(self, row)', None),
    Op('velmora.account.farrecs', 'FPosition.__init__', '(self, row)', None),
    Op('velmora.account.farrecs', 'FUnliquidation.__init__', '(self, row)', None),
    # velmora.account.homebook
    Op('velmora.account.homebook', 'HomeBook.__init__', '(self)', None),
    Op('velmora.account.homebook', 'HomeBook.start', '(self)', None),
    Op('velmora.account.homebook', 'HomeBook.get_current_server', '(self)', '## 目前連結主機'),
    Op('velmora.account.homebook', 'HomeBook.get_server_list', '(self)', '## 透過可連結主機'),
    Op('velmora.account.homebook', 'HomeBook.set_sever_by_name', '(self, servername)', '## 透過主機名稱切換連結主機'),
    Op('velmora.account.homebook', 'HomeBook.get_margin',
       "(self, actno, currency) -> 'DMarginResponse'", '## 查詢保證金'),
    Op('velmora.account.homebook', 'HomeBook.get_position',
       "(self, actno, groupid='', trader='') -> 'DPositionResponse'", '## 查詢即時部位'),
    Op('velmora.account.homebook', 'HomeBook.get_unliquidation',
       "(self, actno, currency='', action='3', sort='') -> 'DUnliquidationResponse'", '## 查詢未平倉彙總'),
    Op('velmora.account.homebook', 'HomeBook.get_combine',
       '(self, type, actno, comno1, comym1, strikeprice1, callput1, bs1, qty1, comno2, comym2, '
       "strikeprice2, callput2, bs2, qty2) -> 'Response'", '## 申請組拆功能'),
    Op('velmora.account.homebook', 'HomeBook.get_net', "(self, actno) -> 'Response'", '## 申請買賣並存沖銷'),
    Op('velmora.account.homebook', 'HomeBook.close', '(self)', '## 關閉物件'),
    # velmora.account.farbook
    Op('velmora.account.farbook', 'FarBook.__init__', '(self)', None),
    Op('velmora.account.farbook', 'FarBook.start', '(self)', None),
    Op('velmora.account.farbook', 'FarBook.get_current_server', '(self)', '## 目前連結主機'),
    Op('velmora.account.farbook', 'FarBook.get_server_list', '(self)', '## 透過可連結主機'),
    Op('velmora.account.farbook', 'FarBook.set_sever_by_name', '(self, servername)', '## 透過主機名稱切換連結主機'),
    Op('velmora.account.farbook', 'FarBook.get_margin', '(self, actno)', '## 查詢保證金'),
    Op('velmora.account.farbook', 'FarBook.get_position', "(self, actno, groupid='', trader='')", '## 查詢即時部位'),
    Op('velmora.account.farbook', 'FarBook.get_unliquidation', '(self, actno)', '## 查詢未平倉彙總'),
    Op('velmora.account.farbook', 'FarBook.close', '(self)', '## 關閉物件'),
    # velmora.quote.homefeed
    Op('velmora.quote.homefeed', 'HomeFeed.__init__', '(self)', None),
    Op('velmora.quote.homefeed', 'HomeFeed.start', '(self)', '## 啟動'),
    Op('velmora.quote.homefeed', 'HomeFeed._connect', '(self)', None),
    Op('velmora.quote.homefeed', 'HomeFeed.get_current_server', '(self)', '## 目前連結主機'),
    Op('velmora.quote.homefeed', 'HomeFeed.get_server_list', '(self)', '## 透過可連結主機'),
    Op('velmora.quote.homefeed', 'HomeFeed.set_sever_by_name', '(self, servername)', '## 透過主機名稱切換連結主機'),
    Op('velmora.quote.homefeed', 'HomeFeed._streamlink_on_message', '(self, message)', None),
    Op('velmora.quote.homefeed', 'HomeFeed._streamlink_on_connected', '(self, error)', None),
    Op('velmora.quote.homefeed', 'HomeFeed._streamlink_on_disconnected', '(self, error)', None),
    Op('velmora.quote.homefeed', 'HomeFeed._streamlink_on_alive', '(self, error)', None),
    Op('velmora.quote.homefeed', 'HomeFeed._streamlink_on_error', '(self, error)', None),
    Op('velmora.quote.homefeed', 'HomeFeed._callback', '(self, callback, *args)', None),
    Op('velmora.quote.homefeed', 'HomeFeed.close', '(self)', '## 關閉'),
    Op('velmora.quote.homefeed', 'HomeFeed.get_subscribe_trade_bid_offer', '(self)', '## 已註冊成交價量及委託簿的商品'),
    Op('velmora.quote.homefeed', 'HomeFeed.get_subscribe_highlow', '(self)', '## 已註冊最高最低價的商品'),
    Op('velmora.quote.homefeed', 'HomeFeed.get_subscribe_index_data', '(self)', '## 已註冊現貨指數'),
    Op('velmora.quote.homefeed', 'HomeFeed.get_subscribe_open', '(self)', '## 已註冊開盤價的商品'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_tick_data_trade', '(self, productid)', '## 查詢成交價量'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_tick_data_high_low', '(self, productid)', '## 查詢最高最低價'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_tick_data_before_trade', '(self, productid)', '## 查詢試撮成交價量'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_tick_data_open', '(self, productid)', '## 查詢開盤價'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_index_data', '(self, productid)', '## 查詢現貨價格'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_tick_data_bid_offer', '(self, productid)', '## 查詢最佳五檔'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_tick_data_before_bid_offer',
       '(self, productid)', '## 查詢試撮最佳五檔'),
    Op('velmora.quote.homefeed', 'HomeFeed.query_tick_data_settle',
       '(self, productid)', '## 查詢收盤行情 (含結算價及未平倉合約數)'),
    Op('velmora.quote.homefeed', 'HomeFeed.subscribe_trade_bid_offer',
       "(self, productid) -> 'Tuple[bool, str]'", '## 註冊成交價量及委託簿'),
    Op('velmora.quote.homefeed', 'HomeFeed.unsubscribe_trade_bid_offer',
       "(self, productid) -> 'Tuple[bool, str]'", '## 反註冊成交價量及委託簿'),
    Op('velmora.quote.homefeed', 'HomeFeed.subscribe_high_low',
       "(self, productid) -> 'Tuple[bool, str]'", '## 註冊最高最低價'),
    Op('velmora.quote.homefeed', 'HomeFeed.unsubscribe_high_low',
       "(self, productid) -> 'Tuple[bool, str]'", '## 反註冊最高最低價'),
    Op('velmora.quote.homefeed', 'HomeFeed.subscribe_open', "(self, productid) -> 'Tuple[bool, str]'", '## 註冊開盤價'),
    Op('velmora.quote.homefeed', 'HomeFeed.unsubscribe_open',
       "(self, productid) -> 'Tuple[bool, str]'", '## 反註冊開盤價'),
    Op('velmora.quote.homefeed', 'HomeFeed.subscribe_index_data',
       "(self, kind, index) -> 'Tuple[bool, str]'", '## 註冊現貨指數'),
    Op('velmora.quote.homefeed', 'HomeFeed.unsubscribe_index_data',
       "(self, kind, index) -> 'Tuple[bool, str]'", '## 反註冊現貨指數'),
    Op('velmora.quote.homefeed', 'HomeFeed.subscribe_settle',
       "(self, productid) -> 'Tuple[bool, str]'", '## 註冊收盤行情 (含結算價及未平倉合約數)'),
    Op('velmora.quote.homefeed', 'HomeFeed.unsubscribe_settle',
       "(self, productid) -> 'Tuple[bool, str]'", '## 反註冊收盤行情'),
    Op('velmora.quote.homefeed', 'HomeFeed.get_history_bardata',
       '(self, interval, startdate, enddate, productkind, productid, count)', '## 查詢歷史K線'),
    # velmora.quote.homerecs
    Op('velmora.quote.homerecs', 'DTickDataTrade.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'DTickDataHighLow.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'DTickDataBeforeTrade.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'DIndexData.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'DTickDataBidOffer.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'DTickDataBeforeBidOffer.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'DTickDataOpen.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'DTickDataSettle.__init__', '(self, data)', None),
    Op('velmora.quote.homerecs', 'BarData.__init__', '(self)', None),
    # velmora.quote.farfeed
    Op('velmora.quote.farfeed', 'FarFeed.__init__', '(self)', None),
    Op('velmora.quote.farfeed', 'FarFeed.start', '(self)', None),
    Op('velmora.quote.farfeed', 'FarFeed._connect', '(self)', None),
    Op('velmora.quote.farfeed', 'FarFeed.get_current_server', '(self)', ' 目前連結主機'),
    Op('velmora.quote.farfeed', 'FarFeed.get_server_list', '(self)', ' 透過可連結主機'),
    Op('velmora.quote.farfeed', 'FarFeed.set_sever_by_name', '(self, servername)', ' 透過主機名稱切換連結主機'),
    Op('velmora.quote.farfeed', 'FarFeed._streamlink_on_message', '(self, message)', None),
    Op('velmora.quote.farfeed', 'FarFeed._streamlink_on_connected', '(self, error)', None),
    Op('velmora.quote.farfeed', 'FarFeed._streamlink_on_disconnected', '(self, error)', None),
    Op('velmora.quote.farfeed', 'FarFeed._streamlink_on_alive', '(self, error)', None),
    Op('velmora.quote.farfeed', 'FarFeed._streamlink_on_error', '(self, error)', None),
    Op('velmora.quote.farfeed', 'FarFeed._callback', "(self, callback, *args) -> 'None'", '引發註冊事件'),
    Op('velmora.quote.farfeed', 'FarFeed.close', '(self)', '關閉物件 '),
    Op('velmora.quote.farfeed', 'FarFeed.get_subscribe', '(self)', ' 查詢已註冊商品 '),
    Op('velmora.quote.farfeed', 'FarFeed.subscribe',
       "(self, exchange: 'str', symbol: 'str', ym: 'str', cp: 'str', strike: 'str') -> 'Tuple[bool, str]'", ' 註冊'),
    Op('velmora.quote.farfeed', 'FarFeed.unsubscribe',
       "(self, exchange: 'str', symbol: 'str', ym: 'str', cp: 'str', strike: 'str') -> 'Tuple[bool, str]'", ' 反註冊'),
    Op('velmora.quote.farfeed', 'FarFeed.query_tick_data_trade',
       "(self, exchange, symbol, ym, strike, cp) -> 'FTickDataTradeResponse'", ' 查詢最後成交價量'),
    Op('velmora.quote.farfeed', 'FarFeed.query_tick_data_bid',
       "(self, exchange, symbol, ym, strike, cp) -> 'FTickDataBidResponse'", ' 查詢最佳買進報價'),
    Op('velmora.quote.farfeed', 'FarFeed.query_tick_data_offer',
       "(self, exchange, symbol, ym, strike, cp) -> 'FTickDataOfferResponse'", ' 最佳賣出報價'),
    Op('velmora.quote.farfeed', 'FarFeed.query_tick_data_implied',
       "(self, exchange, symbol, ym, strike, cp) -> 'FTickDataImpliedResponse'", ' 隱含買賣價量'),
    Op('velmora.quote.farfeed', 'FarFeed.query_tick_data_open_close',
       "(self, exchange, symbol, ym, strike, cp) -> 'FTickDataOpencloseResponse'", ' 查詢開收盤價'),
    Op('velmora.quote.farfeed', 'FarFeed.query_tick_data_high_low',
       "(self, exchange, symbol, ym, strike, cp) -> 'FTickDataHighLowResponse'", ' 查詢最高最低價'),
    Op('velmora.quote.farfeed', 'FarFeed.query_tick_data_settle',
       "(self, exchange, symbol, ym, strike, cp) -> 'FTickDataSettleResponse'", ' 查詢結算價'),
    Op('velmora.quote.farfeed', 'FarFeed.get_history_bardata',
       '(self, interval, startdate, enddate, productkind, exchange, symbol, ym, cp, strike, '
       "count) -> 'BarDataResponse'", ' 查詢歷史K線資料 '),
    # velmora.quote.farrecs
    Op('velmora.quote.farrecs', 'FTickDataTrade.__init__', "(self, contract: 'FContract', data: 'list')", None),
    Op('velmora.quote.farrecs', 'FTickDataBid.__init__', "(self, contract: 'FContract', data: 'list')", None),
    Op('velmora.quote.farrecs', 'FTickDataOffer.__init__', "(self, contract: 'FContract', data: 'list')", None),
    Op('velmora.quote.farrecs', 'FTickDataImplied.__init__', "(self, contract: 'FContract', data: 'list')", None),
    Op('velmora.quote.farrecs', 'FTickDataHighLow.__init__', "(self, contract: 'FContract', data: 'list')", None),
    Op('velmora.quote.farrecs', 'FTickDataOpenclose.__init__', "(self, contract: 'FContract', data: 'list')", None),
    Op('velmora.quote.farrecs', 'FTickDataSettle.__init__', "(self, contract: 'FContract', data: 'list')", None),
    Op('velmora.quote.farrecs', 'BarData.__init__', '(self)', None),
    # velmora.quote.stockfeed
    Op('velmora.quote.stockfeed', 'StockFeed.__init__', '(self)', None),
    Op('velmora.quote.stockfeed', 'StockFeed.start', '(self)', '## 啟動'),
    Op('velmora.quote.stockfeed', 'StockFeed._connect', '(self)', None),
    Op('velmora.quote.stockfeed', 'StockFeed.get_current_server', '(self)', '## 目前連結主機'),
    Op('velmora.quote.stockfeed', 'StockFeed.get_server_list', '(self)', '## 透過可連結主機'),
    Op('velmora.quote.stockfeed', 'StockFeed.set_sever_by_name', '(self, servername)', '## 透過主機名稱切換連結主機'),
    Op('velmora.quote.stockfeed', 'StockFeed._streamlink_on_message', '(self, message)', None),
    Op('velmora.quote.stockfeed', 'StockFeed._streamlink_on_connected', '(self, error)', None),
    Op('velmora.quote.stockfeed', 'StockFeed._streamlink_on_disconnected', '(self, error)', None),
    Op('velmora.quote.stockfeed', 'StockFeed._streamlink_on_alive', '(self, error)', None),
    Op('velmora.quote.stockfeed', 'StockFeed._streamlink_on_error', '(self, error)', None),
    Op('velmora.quote.stockfeed', 'StockFeed._callback', '(self, callback, *args)', '引發註冊事件'),
    Op('velmora.quote.stockfeed', 'StockFeed.close', '(self)', '關閉物件'),
    Op('velmora.quote.stockfeed', 'StockFeed.get_subscribe', '(self)', '## 查詢已註冊商品'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_base_data', '(self, item)', '## 查詢普通個股基本資料'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_tick_data', '(self, item)', '## 查詢最後普通股競價交易即時行情資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_tick_open_close',
       '(self, item)', '## 查詢最後普通股競價交易開(收)盤價資料資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_otc_base_data', '(self, item)', '## 查詢otc普通個股基本資料'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_otc_tick_data',
       '(self, item)', '## 查詢otc最後普通股競價交易即時行情資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_otc_tick_open_close',
       '(self, item)', '## 查詢otc最後普通股競價交易開(收)盤價資料資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_index_data', '(self, item)', '## 查詢最後指數資料資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.query_otc_index_data', '(self, item)', '## 查詢最後櫃買指數資料資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.sub_stock', '(self, item)', '## 註冊股票行情'),
    Op('velmora.quote.stockfeed', 'StockFeed.unsub_stock', '(self, item)', '## 反註冊'),
    Op('velmora.quote.stockfeed', 'StockFeed.sub_otc', '(self, item)', '## 註冊otc行情'),
    Op('velmora.quote.stockfeed', 'StockFeed.unsub_otc', '(self, item)', '## 反註冊'),
    Op('velmora.quote.stockfeed', 'StockFeed.sub_index', '(self, item)', '## 註冊指數資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.unsub_index', '(self, item)', '## 反註冊指數資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.sub_otc_index', '(self, item)', '## 註冊櫃買指數資訊'),
    Op('velmora.quote.stockfeed', 'StockFeed.unsub_otc_index', '(self, item)', '## 反註冊櫃買指數資訊'),
    # velmora.trade.homewire
    Op('velmora.trade.homewire', 'HomeWire.__init__', '(self)', None),
    Op('velmora.trade.homewire', 'HomeWire.getseq', '(self)', None),
    Op('velmora.trade.homewire', 'HomeWire.order_send', '(self, obj)', None),
    Op('velmora.trade.homewire', 'HomeWire.convert_to_bytes', '(obj)', None),
    Op('velmora.trade.homewire', 'HomeWire.convert_to_str', '(obj)', None),
    Op('velmora.trade.homewire', 'HomeWire.parse_reply', '(self, obj, seq)', None),
    Op('velmora.trade.homewire', 'HomeWire.parse_match', '(self, obj, seq)', None),
    Op('velmora.trade.homewire', 'HomeWire.parse_error', '(self, returncode, message, seq)', None),
    Op('velmora.trade.homewire', 'HomeWire._body_fields', '(frame)', None),
    Op('velmora.trade.homewire', 'HomeWire._revert_send', '(self, seq)', None),
    Op('velmora.trade.homewire', 'HomeWire.Send200.__init__', '(self)', None),
    Op('velmora.trade.homewire', 'HomeWire.Response300.__init__', '(self, data)', None),
    Op('velmora.trade.homewire', 'HomeWire.Response301.__init__', '(self, data)', None),
    # velmora.trade.homedesk
    Op('velmora.trade.homedesk', 'HomeDesk.__init__', '(self)', None),
    Op('velmora.trade.homedesk', 'HomeDesk.start', '(self)', None),
    Op('velmora.trade.homedesk', 'HomeDesk._connect', '(self)', None),
    Op('velmora.trade.homedesk', 'HomeDesk.get_current_server', '(self)', '## 目前連結主機'),
    Op('velmora.trade.homedesk', 'HomeDesk.get_server_list', '(self)', '## 透過可連結主機'),
    Op('velmora.trade.homedesk', 'HomeDesk.set_sever_by_name', '(self, servername)', '## 透過主機名稱切換連結主機'),
    Op('velmora.trade.homedesk', 'HomeDesk._streamlink_on_message', '(self, message)', None),
    Op('velmora.trade.homedesk', 'HomeDesk._streamlink_on_connected', '(self, error)', None),
    Op('velmora.trade.homedesk', 'HomeDesk._streamlink_on_disconnected', '(self, error)', None),
    Op('velmora.trade.homedesk', 'HomeDesk._streamlink_on_alive', '(self, error)', None),
    Op('velmora.trade.homedesk', 'HomeDesk._streamlink_on_error', '(self, error)', None),
    Op('velmora.trade.homedesk', 'HomeDesk._callback', "(self, callback, *args) -> 'None'",
       '引發註冊事件\nArg:\ncallback 引發function\n*args 參數'),
    Op('velmora.trade.homedesk', 'HomeDesk.order', "(self, obj: 'DOrderObject') -> 'DOrderResponse'", '## 下單'),
    Op('velmora.trade.homedesk', 'HomeDesk.replace_order',
       "(self, obj: 'DReplaceObject') -> 'DOrderResponse'", '## 改單'),
    Op('velmora.trade.homedesk', 'HomeDesk.query_reply',
       '(self, actno, num_of_query, network_id_start, network_id_end, begin_order_time, end_order_time) '
       "-> 'DQueryReplyResponse'", '## 查詢委託回報'),
    Op('velmora.trade.homedesk', 'HomeDesk.query_match',
       '(self, actno, num_of_query, network_id_start, network_id_end, begin_match_time, end_match_time) '
       "-> 'DQueryMatchResponse'", '## 查詢成交回報'),
    Op('velmora.trade.homedesk', 'HomeDesk.close', '(self)', '關閉物件 \n        '),
    # velmora.trade.farwire
    Op('velmora.trade.farwire', 'FarWire.__init__', '(self)', None),
    Op('velmora.trade.farwire', 'FarWire.getseq', '(self)', None),
    Op('velmora.trade.farwire', 'FarWire.order_send', '(self, obj)', None),
    Op('velmora.trade.farwire', 'FarWire.convert_to_bytes', '(obj)', None),
    Op('velmora.trade.farwire', 'FarWire.convert_to_str', '(obj)', None),
    Op('velmora.trade.farwire', 'FarWire.parse_reply', '(self, obj, seq)', None),
    Op('velmora.trade.farwire', 'FarWire.parse_match', '(self, obj, seq)', None),
    Op('velmora.trade.farwire', 'FarWire.parse_error', '(self, returncode, message, seq)', None),
    Op('velmora.trade.farwire', 'FarWire._body_fields', '(frame)', None),
    Op('velmora.trade.farwire', 'FarWire._revert_send', '(self, seq)', None),
    Op('velmora.trade.farwire', 'FarWire.Send210.__init__', '(self)', None),
    Op('velmora.trade.farwire', 'FarWire.Response310.__init__', '(self, data)', None),
    Op('velmora.trade.farwire', 'FarWire.Response311.__init__', '(self, data)', None),
    # velmora.trade.fardesk
    Op('velmora.trade.fardesk', 'FarDesk.__init__', '(self)', None),
    Op('velmora.trade.fardesk', 'FarDesk.start', '(self)', None),
    Op('velmora.trade.fardesk', 'FarDesk._connect', '(self)', None),
    Op('velmora.trade.fardesk', 'FarDesk.get_current_server', '(self)', '## 目前連結主機'),
    Op('velmora.trade.fardesk', 'FarDesk.get_server_list', '(self)', '## 透過可連結主機'),
    Op('velmora.trade.fardesk', 'FarDesk.set_sever_by_name', '(self, servername)', '## 透過主機名稱切換連結主機'),
    Op('velmora.trade.fardesk', 'FarDesk._streamlink_on_message', '(self, message)', None),
    Op('velmora.trade.fardesk', 'FarDesk._streamlink_on_connected', '(self, error)', None),
    Op('velmora.trade.fardesk', 'FarDesk._streamlink_on_disconnected', '(self, error)', None),
    Op('velmora.trade.fardesk', 'FarDesk._streamlink_on_alive', '(self, error)', None),
    Op('velmora.trade.fardesk', 'FarDesk._streamlink_on_error', '(self, error)', None),
    Op('velmora.trade.fardesk', 'FarDesk._callback', "(self, callback, *args) -> 'None'",
       '引發註冊事件\nArg:\ncallback 引發function\n*args 參數'),
    Op('velmora.trade.fardesk', 'FarDesk.order', "(self, obj) -> 'FOrderResponse'", '## 下單'),
    Op('velmora.trade.fardesk', 'FarDesk.replace_order', "(self, obj) -> 'FOrderResponse'", '## 改單'),
    Op('velmora.trade.fardesk', 'FarDesk.query_reply',
       '(self, actno, num_of_query, network_id_start, network_id_end, begin_order_time, end_order_time) '
       "-> 'FQueryReplyResponse'", '## 查詢委託回報'),
    Op('velmora.trade.fardesk', 'FarDesk.query_match',
       '(self, actno, num_of_query, network_id_start, network_id_end, begin_match_time, end_match_time) '
       "-> 'FQueryMatchResponse'", '## 查詢成交回報'),
    Op('velmora.trade.fardesk', 'FarDesk.close', '(self)', '關閉物件 \n        '),
    # velmora.quote.stockrecs
    Op('velmora.quote.stockrecs', 'BaseData.__init__', "(self, data: 'list')", None),
    Op('velmora.quote.stockrecs', 'OTCBaseData.__init__', "(self, data: 'list')", None),
    Op('velmora.quote.stockrecs', 'TickData.__init__', "(self, data: 'list')", None),
    Op('velmora.quote.stockrecs', 'TickDataOpenClose.__init__', "(self, data: 'list')", None),
    Op('velmora.quote.stockrecs', 'IndexData.__init__', "(self, data: 'list')", None),
]

COMPILED = "compiled_function"


def resolve(op):
    owner = importlib.import_module(op.module)
    *path, name = op.qualname.split(".")
    for part in path:
        owner = getattr(owner, part)
    return owner, name, getattr(owner, name)


def reference(op):
    """A plain function with the row's signature and qualified name."""
    name = op.qualname.rpartition(".")[2]
    namespace = {"Optional": typing.Optional}
    exec(f"def {name}{op.signature}: pass", namespace)
    function = namespace[name]
    function.__qualname__ = op.qualname
    return function


def bad_calls(function):
    """Calls that the interpreter refuses before the body runs, as (args, kwargs)."""
    params = [p.name for p in inspect.signature(function).parameters.values() if p.kind is p.POSITIONAL_OR_KEYWORD]
    n = len(params)
    calls = [(list(range(n + 1)), {}), ([], {}), (list(range(n)), {"no_such_argument": 1})]
    if params:
        calls.append((list(range(n)), {params[0]: 0}))
    return calls


def refusal(call, /, *args, **kwargs):
    """The text of the TypeError the call raises, or None when it raises none."""
    try:
        call(*args, **kwargs)
    except TypeError as e:
        return str(e)
    return None


@pytest.mark.parametrize("op", OPERATIONS, ids=lambda op: f"{op.module}:{op.qualname}")
def test_surface(op):
    owner, name, ours = resolve(op)
    ref = reference(op)
    assert type(ours).__name__ == COMPILED
    assert type(ours).__module__ == "velmora"  # a text, as tools reading a function's type expect
    assert (ours.__name__, ours.__qualname__, ours.__module__) == (name, op.qualname, op.module)
    assert str(inspect.signature(ours)) == op.signature
    assert inspect.signature(ours) == inspect.signature(ref)
    assert list(ours.__annotations__.items()) == list(ref.__annotations__.items())
    if op.doc_start is None:
        assert ours.__doc__ is None
    else:
        assert ours.__doc__.startswith(op.doc_start)


@pytest.mark.parametrize("op", OPERATIONS, ids=lambda op: f"{op.module}:{op.qualname}")
def test_argument_errors_in_the_interpreters_words(op):
    owner, name, ours = resolve(op)
    ref = reference(op)
    for args, kwargs in bad_calls(ref):
        expected = refusal(ref, *args, **kwargs)
        if expected is None:
            continue  # a call the operation accepts: nothing to compare without running it
        assert refusal(ours, *args, **kwargs) == expected, (args, kwargs)
        if name == "__init__":  # calling the class binds as __init__ does, the instance not counted
            assert refusal(owner, *args[1:], **kwargs) == refusal(ref, None, *args[1:], **kwargs)


def class_operations(cls):
    """Qualified names of the compiled operations of `cls` and of the classes nested in it."""
    found = set()
    for member, raw in vars(cls).items():
        if isinstance(raw, type) and raw.__qualname__ == f"{cls.__qualname__}.{member}":
            found |= class_operations(raw)
            continue
        if member.startswith("__") and member != "__init__":
            continue
        function = raw.__func__ if isinstance(raw, staticmethod) else raw
        if type(function).__name__ in {COMPILED, "nb_func", "nb_method", "builtin_function_or_method"}:
            found.add(f"{cls.__qualname__}.{member}")
    return found


@pytest.mark.parametrize("module", sorted({op.module for op in OPERATIONS}))
def test_every_operation_of_a_swept_module_has_a_row(module):
    listed = {op.qualname for op in OPERATIONS if op.module == module}
    found = set()
    mod = importlib.import_module(module)
    for attr, value in vars(mod).items():
        if getattr(value, "__module__", None) != module or attr.startswith("__"):
            continue
        if isinstance(value, type):
            found |= class_operations(value)
        elif type(value).__name__ in {COMPILED, "nb_func", "builtin_function_or_method"}:
            found.add(attr)
    assert found == listed


@pytest.fixture
def facades(capsys):
    from velmora.velmora import Velmora
    return Velmora(), Velmora()  # each prints the version line, captured


def test_bound_methods_compare_equal_when_function_and_instance_do(facades):
    from velmora.core.streamlink import StreamLink
    from velmora.velmora import Velmora
    first, second = facades
    assert first.get_accounts == first.get_accounts and hash(first.get_accounts) == hash(first.get_accounts)
    assert first.get_accounts != second.get_accounts and first.get_accounts != first.logout
    relay = first.homedesk_on_error
    assert inspect.ismethod(relay) and relay.__func__ is Velmora.homedesk_on_error and relay.__self__ is first
    link = StreamLink("127.0.0.1", 9)  # a C++ class alike; never connected
    assert link.close == link.close and link.close.__func__ is StreamLink.close


def test_help_shows_the_signature_and_the_help_text_alone():
    from velmora.velmora import Velmora
    text = pydoc.render_doc(Velmora, renderer=pydoc.plaintext)
    assert " |  get_accounts(self)\n |      取得交易帳號\n" in text
    assert " |  login(self, url, userid, password, ca_path, ca_password)\n |      登入\n" in text


def test_arguments_bind_by_keyword_with_defaults_filled(tmp_path):
    from velmora.core.limiter import Limiter
    from velmora.core.logger import BackgroundLogger
    from velmora.core.weblink import WebLink
    from velmora.velmora import parse_version
    assert parse_version(version_str="1.2.3") == 123
    assert vars(WebLink(path="/x", url="http://127.0.0.1:1")) == {
        "url": "http://127.0.0.1:1", "path": "/x", "systemcode": "API", "timeout": 30}
    assert Limiter(minute_MAX=1000, countm_max=2)._Countm_MAX == 2
    logger = BackgroundLogger(folder=str(tmp_path))
    logger.log(message="one line")
    logger.close()
    assert (tmp_path / "log.txt").read_text(encoding="utf-8").endswith(" one line\n")


def test_operations_pickle_by_qualified_name():
    from velmora.core.common import Common
    from velmora.velmora import Velmora, parse_version
    for function in (parse_version, Common.get_productkind, Velmora.get_accounts):
        assert pickle.loads(pickle.dumps(function)) is function


def test_a_subclass_constructs_through_the_inherited_init():
    from velmora.core.limiter import Limiter

    class Budget(Limiter):
        pass

    assert Budget(minute_MAX=1000, countm_max=3)._Countm_MAX == 3
    assert refusal(Budget) == (
        "Limiter.__init__() missing 2 required positional arguments: 'countm_max' and 'minute_MAX'")


def test_every_module_shares_one_operation_type():
    from velmora.core.common import Common
    from velmora.core.limiter import Limiter
    from velmora.quote.stockrecs import BaseData
    from velmora.velmora import Velmora, parse_version
    kinds = {type(op) for op in (parse_version, Velmora.login, Common.get_productkind, Limiter.__init__,
                                 BaseData.__init__)}
    assert len(kinds) == 1 and kinds.pop().__name__ == COMPILED
