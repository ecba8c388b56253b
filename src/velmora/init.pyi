"""Expose as a single library for user to use"""
