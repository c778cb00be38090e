# Third-party libraries of the library target. Each module that needs one adds it here.
