// A file of the map check's fixture: only its path matters.
