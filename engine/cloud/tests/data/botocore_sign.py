"""Signs requests with botocore's own S3 signer, as an independent oracle.

Reads one JSON object per line (method, url, headers, body in hex, access,
secret, token or null, region, time "YYYYmmddTHHMMSSZ") and prints the
Authorization header botocore computes for each, one per line.
"""
import datetime
import json
import sys
from unittest import mock

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

for line in sys.stdin:
    case = json.loads(line)
    moment = datetime.datetime.strptime(case["time"], "%Y%m%dT%H%M%SZ")
    request = AWSRequest(method=case["method"], url=case["url"], headers=case["headers"],
                         data=bytes.fromhex(case["body"]))
    credentials = Credentials(case["access"], case["secret"], case["token"])
    with mock.patch.object(botocore.auth, "get_current_datetime", return_value=moment):
        botocore.auth.S3SigV4Auth(credentials, "s3", case["region"]).add_auth(request)
    print(request.headers["Authorization"])
