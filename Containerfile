# kelvardo on Debian 12 slim, installed from the same package as on a host,
# running as an unprivileged user. Build the package first, then the image
# from the tree's top folder:
#   scripts/package
#   docker build -f Containerfile -t kelvardo:0.1.0 .     (or: podman build ...)
# By default the image runs /etc/kelvardo/kelvardo.run (mount your own there);
# the fleet manifests in deploy/ run kelvardo-fleet, set by the environment.
FROM debian:12-slim
COPY build/package/kelvardo_*.deb /tmp/
RUN apt-get update \
 && apt-get install -y --no-install-recommends /tmp/kelvardo_*.deb \
 && rm -rf /var/lib/apt/lists/* /tmp/kelvardo_*.deb \
 && useradd --system --uid 10001 --home-dir /var/lib/kelvardo --create-home --shell /usr/sbin/nologin kelvardo \
 && mkdir -p /etc/kelvardo \
 && cp /usr/share/doc/kelvardo/examples/example.run /etc/kelvardo/kelvardo.run
COPY deploy/fleet-entrypoint /usr/local/bin/kelvardo-fleet
USER 10001
WORKDIR /var/lib/kelvardo
STOPSIGNAL SIGTERM
CMD ["kelvardo", "--nocolor", "--run", "/etc/kelvardo/kelvardo.run"]
