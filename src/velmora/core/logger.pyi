class BackgroundLogger:
    """
    A text log in `folder`: one line per `log` call, written in the background.
    """

    def __init__(self, folder, log_file_name='log.txt'):
        """
        Opens `folder/log_file_name` for appending, creating the folder when missing.
        """

    def log(self, message):
        """
        Appends one line: the local time and str(message), control characters escaped. Never raises.
        """

    def close(self):
        """Writes what is queued and closes the file. Later calls do nothing."""
