#!/usr/bin/env python3
"""Converts a folder of pictures on a Dask cluster (Debian python3-distributed)
through the Python module linograph: each picture is one task, converted by a
worker as a single run converts it, so every file is byte for byte the one
`linograph` writes with the same options. A picture that fails is reported
with its reason and leaves the others alone.

    python3 linograph-dask.py scans dxf --workers 4 -o mode=outline -o threshold=auto
    python3 linograph-dask.py scans dxf --scheduler tcp://head:8786 -o connect=True

--workers N starts a cluster of N worker processes on this machine;
--scheduler joins a running one (`dask-scheduler` and `dask-worker` on the
machines, each with the module installed). -o KEY=VALUE are the keywords of
linograph.convert() (values as Python writes them: 50, 0.5, True, outline).
Prints one line a picture; exits 1 when a picture was not converted, 2 for
a mistake in the command.

From a script of your own, with a client you made:

    import runpy
    convert_folder = runpy.run_path(".../linograph-dask.py")["convert_folder"]
    failures = convert_folder(client, "scans", "dxf", mode="outline")
"""

import argparse
import ast
import os
import sys


def convert_picture(picture, target, output_format, options):
    """One task, run on a worker: (picture, None) when the file was written,
    (picture, reason) when not. Only the module's own failures are caught;
    anything else is a fault that the caller hears of as it is."""
    import linograph

    try:
        drawing = linograph.convert(picture, **options)
        getattr(drawing, "write_" + output_format)(target)
    except (OSError, ValueError, TypeError, MemoryError, linograph.PictureError) as error:
        return picture, str(error)
    return picture, None


def pictures_of(folder):
    """The files of the folder (not below it), in name order; hidden files
    left out."""
    return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                  if not name.startswith(".") and os.path.isfile(os.path.join(folder, name)))


def convert_folder(client, folder, output_folder, output_format="dxf", report=None, **options):
    """Converts every picture of folder into output_folder (the picture's
    name with the format's ending) on the cluster of client. Returns
    {picture: reason} for the pictures not converted; report(picture,
    reason or None) is called for each picture as its task ends."""
    import distributed

    os.makedirs(output_folder, exist_ok=True)
    failures = {}
    targets = {}
    for picture in pictures_of(folder):
        name = os.path.splitext(os.path.basename(picture))[0] + "." + output_format
        target = os.path.join(output_folder, name)
        if target in targets.values():
            # a.png and a.tif: the second would replace the first's drawing.
            failures[picture] = f"{target} is the output of another picture too"
            continue
        targets[picture] = target
    if report:
        for picture, reason in failures.items():
            report(picture, reason)
    futures = {client.submit(convert_picture, picture, target, output_format, options, pure=False): picture
               for picture, target in targets.items()}
    for future in distributed.as_completed(futures):
        picture = futures[future]
        try:
            _, reason = future.result()
        except Exception as error:  # the worker failed (it died, or a fault): this picture's failure
            reason = f"the task failed: {type(error).__name__}: {error}"
        if reason is not None:
            failures[picture] = reason
        if report:
            report(picture, reason)
    return failures


def keyword(text):
    key, equals, value = text.partition("=")
    if not equals or not key.isidentifier():
        raise argparse.ArgumentTypeError(f"KEY=VALUE is needed, not {text!r}")
    try:
        return key, ast.literal_eval(value)
    except (ValueError, SyntaxError):
        return key, value  # a word: outline, auto, mm


def write_line(stream, picture, text):
    # Names as os.listdir gives them (not UTF-8 ones included), back as their bytes.
    stream.buffer.write(os.fsencode(picture) + b": " + text.encode() + b"\n")
    stream.flush()


def main(argv):
    parser = argparse.ArgumentParser(prog="linograph-dask.py",
                                     description="Converts a folder of pictures on a Dask cluster.")
    parser.add_argument("folder")
    parser.add_argument("output_folder")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running Dask scheduler")
    where.add_argument("--workers", type=int, default=os.cpu_count(),
                       help="worker processes of a cluster on this machine (default: one per processor)")
    parser.add_argument("--format", default="dxf", choices=["dxf", "svg"])
    parser.add_argument("-o", dest="options", action="append", type=keyword, default=[], metavar="KEY=VALUE")
    arguments = parser.parse_args(argv)
    if not os.path.isdir(arguments.folder):
        parser.error(f"{arguments.folder} is no folder")

    import distributed

    def report(picture, reason):
        if reason is None:
            write_line(sys.stdout, picture, "converted")
        else:
            write_line(sys.stderr, "linograph-dask: " + picture, reason)

    options = dict(arguments.options)
    if arguments.scheduler:
        with distributed.Client(arguments.scheduler) as client:
            failures = convert_folder(client, arguments.folder, arguments.output_folder, arguments.format, report,
                                      **options)
    else:
        with distributed.LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            failures = convert_folder(client, arguments.folder, arguments.output_folder, arguments.format, report,
                                      **options)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
