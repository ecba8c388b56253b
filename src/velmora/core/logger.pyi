class BackgroundLogger:
    """
    A text log in `folder`: one line per `log` call, written in the background.
    """

    def __init__(self, folder: str, log_file_name: str = 'log.txt') -> None:
        """
        Opens `folder/log_file_name` for appending, creating the folder when missing. Past `max_bytes` the file rolls over to `log_file_name + '.1'`, replacing the one before; a line's text beyond `max_line_bytes` is left out, and the line says how much. Lines that come faster than the file takes them wait in memory up to a bound; past it they are left out, and a line says how many.
        """

    max_bytes: int = 268435456

    max_line_bytes: int = 65536

    def log(self, message: str) -> None:
        """
        Appends one line: the local time and str(message), control characters escaped. Never raises.
        """

    def close(self) -> None:
        """Writes what is queued and closes the file. Later calls do nothing."""
