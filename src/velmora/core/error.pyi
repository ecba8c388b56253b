class Error:
    """訊息文字"""

    MSG001: str = '使用者帳號不可空白'

    MSG002: str = '密碼不可空白'

    MSG005: str = '查無此帳號'

    MSG008: str = '無報價或下單權限'

    MSG011: str = '未啟用此服務'

    MSG012: str = '已達流量上限，請稍後再試'

    MSG013: str = '訂閱數量已達上限'

    MSG014: str = '尚未連線'
